#include "app/qt/dialogs/history_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

#include "app/core/string_table.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/dialog_support.h"

namespace sc::qt {

namespace {
constexpr int kTextChooserTitle = 61232;
constexpr int kTextChooserFilter = 61231;
}  // namespace

QString AskHistoryFile(const sc::app::StringTable& texts, QWidget* parent, const QString& current) {
    QFileDialog chooser(parent, TextOf(texts, kTextChooserTitle));
    chooser.setObjectName(QStringLiteral("historyFileChooser"));
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setNameFilter(FileDialogFilter(TextOf(texts, kTextChooserFilter)));
    chooser.setDefaultSuffix(QStringLiteral("log"));
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        chooser.setDirectory(info.absolutePath());
        chooser.selectFile(info.fileName());
    }
    if (DialogSeam::Installed()) chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    if (RunModal(chooser) != QDialog::Accepted) return current;
    const QStringList chosen = chooser.selectedFiles();
    return chosen.isEmpty() ? current : chosen.front();
}

QString AskHistoryFile(QWidget* parent, const QString& current) {
    static const sc::app::StringTable english;
    return AskHistoryFile(english, parent, current);
}

}  // namespace sc::qt
