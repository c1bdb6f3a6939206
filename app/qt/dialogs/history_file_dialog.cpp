#include "app/qt/dialogs/history_file_dialog.h"

#include <QFileDialog>
#include <QFileInfo>

#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/dialog_support.h"

namespace sc::qt {

namespace {

constexpr int kTextHistoryFilter = 61231;
constexpr int kTextHistoryTitle = 61232;

const sc::app::StringTable*& WindowTexts() {
    static const sc::app::StringTable* texts = nullptr;
    return texts;
}

}  // namespace

void SetHistoryFileDialogTexts(const sc::app::StringTable* texts) {
    WindowTexts() = texts;
}

QString AskHistoryFile(QWidget* parent, const sc::app::StringTable& texts, const QString& current) {
    QFileDialog chooser(parent, TextOf(texts, kTextHistoryTitle));
    chooser.setObjectName("historyFileChooser");
    // AnyFile: a name that does not exist yet is accepted; its folder must.
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setNameFilters(
        FileDialogFilter(TextOf(texts, kTextHistoryFilter)).split(QStringLiteral(";;")));
    chooser.setDefaultSuffix(QStringLiteral("log"));
    // A test answers through the seam, which cannot reach a desktop's own chooser.
    if (DialogSeam::Installed()) chooser.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        chooser.setDirectory(info.absolutePath());
        chooser.selectFile(info.fileName());
    }
    if (RunModal(chooser) != QDialog::Accepted) return {};
    const QStringList chosen = chooser.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.front();
}

QString AskHistoryFile(QWidget* parent, const QString& current) {
    if (const sc::app::StringTable* texts = WindowTexts()) {
        return AskHistoryFile(parent, *texts, current);
    }
    static const sc::app::StringTable english;
    return AskHistoryFile(parent, english, current);
}

}  // namespace sc::qt
