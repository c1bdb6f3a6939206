// The Options sheet opened from the window's Tools menu: every field round-trips to the settings
// hive and Default restores it, Cancel writes nothing (except the AES-128 notice that page 1's
// Default brings back at once), the store box follows the enable box, the policy greys the
// self-extractor box, the "[My documents]" row follows the XDG user directories, the keyring
// note, the help pages, the history file chooser, and what OK changes in the controller.
// The engine's headers name a member `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS
#include "app/qt/dialogs/options_sheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "app/core/app_settings.h"
#include "app/core/controller.h"
#include "app/core/language_module.h"
#include "app/core/sealcase_app.h"
#include "app/core/window_texts.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/history_file_dialog.h"
#include "app/qt/main_window.h"
#include "platform/hive_store.h"
#include "platform/registry.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

using namespace sc::app;
using sc::qt::OptionsSheet;
using Kind = testing::FakeUserInterface::Kind;
namespace fs = std::filesystem;

namespace {

constexpr char kHistoryPassword[] = "history secret";

// The fake front end, with a new history password that is always given.
class HistoryUserInterface : public testing::FakeUserInterface {
  public:
    bool AskNewHistoryPassword(HistoryPasswordRequest& request) override {
        request.password = kHistoryPassword;
        request.confirmation = kHistoryPassword;
        return true;
    }
};

template <class W>
W* Child(QWidget* parent, const char* name) {
    W* w = parent->findChild<W*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no child %s", name);
    return w;
}

void Click(QWidget* parent, const char* name) {
    Child<QPushButton>(parent, name)->click();
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One window with its own hives, home folder and configuration folder (no documents folder
// unless a test makes one), and a seam that hands the sheet and its choosers to the test.
struct Bench {
    sc::test::TempFolder dir;
    HistoryUserInterface ui;
    std::unique_ptr<SealcaseApp> app;
    std::unique_ptr<sc::qt::MainWindow> window;
    std::function<void(OptionsSheet*)> onSheet;
    std::function<void(QFileDialog*)> onChooser;
    int sheets = 0;

    // `setUp` runs before the settings are loaded: hives, user directories.
    explicit Bench(const std::function<void(Bench&)>& setUp = {}) {
        ::setenv("SEALEDCHAMBER_USER_REG", (dir / "user.reg").c_str(), 1);
        ::setenv("SEALEDCHAMBER_MACHINE_REG", (dir / "machine.reg").c_str(), 1);
        fs::create_directories(dir.path() / "home");
        fs::create_directories(dir.path() / "config");
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        if (setUp) setUp(*this);
        AppOptions options;
        options.loadSettings = true;
        app = std::make_unique<SealcaseApp>(ui, std::move(options));
        (void)app->Settings().Load();
        app->Document().ApplySettings(app->Settings());
        window = std::make_unique<sc::qt::MainWindow>(*app, ui);
    }

    // Opens the sheet from the menu; the handler presses OK or Cancel (a sheet still open
    // afterwards is cancelled, so that the test goes on).
    void Options(std::function<void(OptionsSheet*)> handler) {
        onSheet = std::move(handler);
        sc::qt::ScopedDialogSeam seam([this](QWidget* w) {
            if (auto* sheet = qobject_cast<OptionsSheet*>(w)) {
                ++sheets;
                if (onSheet) onSheet(sheet);
                if (sheet->isVisible()) sheet->reject();
            } else if (auto* chooser = qobject_cast<QFileDialog*>(w)) {
                if (onChooser) onChooser(chooser);
                if (chooser->isVisible()) chooser->reject();
            } else if (auto* dialog = qobject_cast<QDialog*>(w)) {
                qWarning("unexpected dialog %s", qPrintable(dialog->objectName()));
                dialog->reject();
            }
        });
        window->Trigger(kCommandOptions);
    }

    std::optional<sc::reg::Value> Stored(const char* name) const {
        return sc::reg::Read(sc::reg::Hive::CurrentUser, kSettingsKey, name);
    }
    void WriteMachine(const std::function<void(sc::reg::HiveStore&)>& fill) const {
        sc::reg::HiveStore machine(sc::reg::Hive::LocalMachine);
        fill(machine);
        std::ofstream(dir / "machine.reg", std::ios::binary) << machine.Serialize();
    }
    void UserDirs(const std::string& documents) const {
        std::ofstream(dir / "config/user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"" << documents << "\"\n";
    }
};

// A setting as the hive holds it: a DWORD or a text.
using Stored = std::variant<std::uint32_t, std::string>;

sc::reg::Value AsValue(const Stored& v) {
    if (const auto* n = std::get_if<std::uint32_t>(&v)) return sc::reg::Value::Dword(*n);
    return sc::reg::Value::String(std::get<std::string>(v));
}

bool Holds(const std::optional<sc::reg::Value>& value, const Stored& expected) {
    if (!value) return false;
    if (const auto* n = std::get_if<std::uint32_t>(&expected)) return value->AsDword() == *n;
    return value->AsString() == std::get<std::string>(expected);
}

QString Describe(const std::optional<sc::reg::Value>& value) {
    if (!value) return QStringLiteral("(absent)");
    if (const auto n = value->AsDword()) return QString::number(*n);
    if (const auto s = value->AsString()) return QString::fromStdString('"' + *s + '"');
    return QStringLiteral("(other type)");
}

// The pages' Default buttons, by page.
constexpr const char* kDefaultButtons[] = {"encryptionDefault", "decryptionDefault",
                                           "historyDefault"};

}  // namespace

Q_DECLARE_METATYPE(Stored)

class OptionsSheetTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void FieldsRoundTripAndDefaultRestores_data();
    void FieldsRoundTripAndDefaultRestores();
    void ChangedFieldsAreSavedAndReachTheDocument();
    void CancelWritesNothing();
    void EncryptionDefaultShowsTheNoticeAgainAtOnce();
    void StoreBoxFollowsEnableBox();
    void PolicyGreysTheSelfExtractorBox_data();
    void PolicyGreysTheSelfExtractorBox();
    void MyDocumentsRowFollowsUserDirectories();
    void KeyringNoteOnlyWithoutKeyring();
    void HelpFollowsThePageInFront();
    void HistoryFileChooserTakesANewName();
    void UnwritableSettingsAreReportedAndStillApply();
    void UntickingStoreDeletesTheStoredPassword();
    void AnotherHistoryFileForgetsTheRememberedPassword();
};

void OptionsSheetTest::FieldsRoundTripAndDefaultRestores_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("page");
    QTest::addColumn<Stored>("stored");  // not the default
    QTest::addColumn<Stored>("byDefault");
    const std::string folder = "/srv/archives/Übersicht";
    QTest::newRow("algorithm") << kValueEncryptAlgo << 0 << Stored(15u) << Stored(14u);
    QTest::newRow("encryption folder")
        << kValueEncryptFolder << 0 << Stored(folder) << Stored(std::string());
    QTest::newRow("compress") << kValueEncryptCompress << 0 << Stored(0u) << Stored(1u);
    QTest::newRow("self-extractor") << kValueEncryptCreateSfx << 0 << Stored(1u) << Stored(0u);
    QTest::newRow("delete sources") << kValueEncryptDeleteSource << 0 << Stored(1u) << Stored(0u);
    QTest::newRow("decryption folder")
        << kValueDecryptFolder << 1 << Stored(folder) << Stored(std::string());
    QTest::newRow("delete archive") << kValueDecryptDeleteSource << 1 << Stored(1u) << Stored(0u);
    QTest::newRow("history") << kValueLogEnabled << 2 << Stored(1u) << Stored(0u);
    QTest::newRow("store password") << kValueLogStorePassword << 2 << Stored(1u) << Stored(0u);
    // Default puts the path an empty setting stands for: no documents folder here, so the
    // program's folder.
    QTest::newRow("history file") << kValueLogFile << 2 << Stored(std::string("/srv/h.log"))
                                  << Stored(ExecutableFolder() + "/history.log");
}

void OptionsSheetTest::FieldsRoundTripAndDefaultRestores() {
    QFETCH(QString, value);
    QFETCH(int, page);
    QFETCH(Stored, stored);
    QFETCH(Stored, byDefault);
    const std::string name = value.toStdString();
    Bench b([&](Bench&) {
        QCOMPARE(sc::reg::Write(sc::reg::Hive::CurrentUser, kSettingsKey, name, AsValue(stored)),
                 sc::DTWERR_OK);
    });
    // The sheet shows the stored value and OK gives it back unchanged.
    b.Options([](OptionsSheet* sheet) { Click(sheet, "ok"); });
    QCOMPARE(b.sheets, 1);
    QVERIFY2(Holds(b.Stored(name.c_str()), stored), qPrintable(Describe(b.Stored(name.c_str()))));
    // The page's Default and OK store the default.
    b.Options([&](OptionsSheet* sheet) {
        sheet->Pages()->setCurrentIndex(page);
        Click(sheet, kDefaultButtons[page]);
        Click(sheet, "ok");
    });
    QCOMPARE(b.sheets, 2);
    QVERIFY2(Holds(b.Stored(name.c_str()), byDefault),
             qPrintable(Describe(b.Stored(name.c_str()))));
    // And the settings read back what was saved.
    AppSettings reread;
    QCOMPARE(reread.Load(), sc::DTWERR_OK);
}

void OptionsSheetTest::ChangedFieldsAreSavedAndReachTheDocument() {
    Bench b;
    b.Options([](OptionsSheet* sheet) {
        // A fresh user sees the defaults.
        auto* algorithm = Child<QComboBox>(sheet, "algorithm");
        QCOMPARE(algorithm->currentText(), QStringLiteral("AES-128"));
        QCOMPARE(Child<QComboBox>(sheet, "encryptFolder")->currentText(),
                 QStringLiteral("[Same as source]"));
        QCOMPARE(Child<QComboBox>(sheet, "decryptFolder")->currentText(),
                 QStringLiteral("[Same as source]"));
        QVERIFY(Child<QCheckBox>(sheet, "compress")->isChecked());
        QVERIFY(!Child<QCheckBox>(sheet, "selfExtractor")->isChecked());
        QVERIFY(!Child<QCheckBox>(sheet, "logEnabled")->isChecked());
        QCOMPARE(Child<QLineEdit>(sheet, "historyFile")->text(),
                 QString::fromStdString(ExecutableFolder() + "/history.log"));

        // The keyboard path of the algorithm list selects AES-256.
        algorithm->setFocus();
        QTest::keyClick(algorithm, Qt::Key_Down);
        QCOMPARE(algorithm->currentIndex(), 1);
        Child<QComboBox>(sheet, "encryptFolder")->setCurrentText("/srv/out");
        Child<QCheckBox>(sheet, "compress")->setChecked(false);
        Child<QCheckBox>(sheet, "selfExtractor")->setChecked(true);
        Child<QCheckBox>(sheet, "deleteSource")->setChecked(true);
        // The placeholder is recognised in any letter case.
        Child<QComboBox>(sheet, "decryptFolder")->setCurrentText("[SAME AS SOURCE]");
        Child<QCheckBox>(sheet, "deleteArchive")->setChecked(true);
        Child<QCheckBox>(sheet, "logEnabled")->setChecked(true);
        Child<QCheckBox>(sheet, "storePassword")->setChecked(true);
        Child<QLineEdit>(sheet, "historyFile")->setText("/srv/mine.log");
        Click(sheet, "ok");
    });
    const std::pair<const char*, Stored> expected[] = {
        {kValueEncryptAlgo, 15u},        {kValueEncryptFolder, std::string("/srv/out")},
        {kValueEncryptCompress, 0u},     {kValueEncryptCreateSfx, 1u},
        {kValueEncryptDeleteSource, 1u}, {kValueDecryptFolder, std::string()},
        {kValueDecryptDeleteSource, 1u}, {kValueLogEnabled, 1u},
        {kValueLogStorePassword, 1u},    {kValueLogFile, std::string("/srv/mine.log")},
    };
    for (const auto& [name, value] : expected) {
        QVERIFY2(Holds(b.Stored(name), value), name);
    }
    const ArchiveDocument& document = b.app->Document();
    QCOMPARE(document.Algorithm(), std::optional(sc::Algorithm::kAes256));
    QVERIFY(!document.Compress());
    QVERIFY(document.SelfExtractor());
    QVERIFY(document.DeleteSourceAfterEncryption());
    QVERIFY(document.RecordInHistory());
    QVERIFY(document.DeleteSourceAfterDecryption());
    QCOMPARE(document.EncryptionFolder(), std::string("/srv/out"));
    QCOMPARE(document.DecryptionFolder(), std::string());
}

void OptionsSheetTest::CancelWritesNothing() {
    Bench b([](Bench&) {
        QCOMPARE(
            sc::reg::WriteDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueEncryptAlgo, 15),
            sc::DTWERR_OK);
    });
    const std::string before = ReadFile(b.dir.path() / "user.reg");
    QVERIFY(!before.empty());
    b.Options([](OptionsSheet* sheet) {
        Child<QComboBox>(sheet, "algorithm")->setCurrentIndex(0);
        Child<QCheckBox>(sheet, "compress")->setChecked(false);
        Child<QComboBox>(sheet, "decryptFolder")->setCurrentText("/srv/in");
        Click(sheet, "decryptionDefault");
        Child<QCheckBox>(sheet, "logEnabled")->setChecked(true);
        Click(sheet, "historyDefault");
        Click(sheet, "cancel");
    });
    QCOMPARE(b.sheets, 1);
    QCOMPARE(ReadFile(b.dir.path() / "user.reg"), before);
    QCOMPARE(b.app->Settings().algorithm, 15);
    QVERIFY(b.app->Settings().compress);
    QCOMPARE(b.app->Document().Algorithm(), std::optional(sc::Algorithm::kAes256));
}

void OptionsSheetTest::EncryptionDefaultShowsTheNoticeAgainAtOnce() {
    Bench b([](Bench&) {
        QCOMPARE(sc::reg::WriteDword(sc::reg::Hive::CurrentUser, kSettingsKey,
                                     kValueShowAlgInfoNotAgain, 1),
                 sc::DTWERR_OK);
        QCOMPARE(
            sc::reg::WriteDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueEncryptAlgo, 15),
            sc::DTWERR_OK);
    });
    std::optional<std::uint32_t> whileOpen;
    b.Options([&](OptionsSheet* sheet) {
        Click(sheet, "encryptionDefault");
        whileOpen =
            sc::reg::ReadDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueShowAlgInfoNotAgain);
        QCOMPARE(Child<QComboBox>(sheet, "algorithm")->currentIndex(), 0);
        Click(sheet, "cancel");
    });
    QCOMPARE(whileOpen, std::optional<std::uint32_t>(0));
    QCOMPARE(
        sc::reg::ReadDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueShowAlgInfoNotAgain),
        std::optional<std::uint32_t>(0));
    // Only the notice: the algorithm stays as it was.
    QCOMPARE(sc::reg::ReadDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueEncryptAlgo),
             std::optional<std::uint32_t>(15));

    // The other pages' Default leave the notice alone; a given callback replaces the setting.
    QCOMPARE(
        sc::reg::WriteDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueShowAlgInfoNotAgain, 1),
        sc::DTWERR_OK);
    int called = 0;
    OptionsSheet sheet(b.app->Texts(), {AppSettings(), true, [&] { ++called; }}, nullptr);
    Click(&sheet, "decryptionDefault");
    Click(&sheet, "historyDefault");
    QCOMPARE(called, 0);
    Click(&sheet, "encryptionDefault");
    QCOMPARE(called, 1);
    QCOMPARE(
        sc::reg::ReadDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueShowAlgInfoNotAgain),
        std::optional<std::uint32_t>(1));
}

void OptionsSheetTest::StoreBoxFollowsEnableBox() {
    Bench b;
    for (const bool enabled : {false, true}) {
        AppSettings settings;
        settings.logEnabled = enabled;
        settings.logStorePassword = true;
        OptionsSheet sheet(b.app->Texts(), {settings, true, [] {}}, nullptr);
        sheet.Pages()->setCurrentIndex(2);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        auto* enable = Child<QCheckBox>(&sheet, "logEnabled");
        auto* store = Child<QCheckBox>(&sheet, "storePassword");
        QCOMPARE(store->isEnabled(), enabled);
        // A click (or Space) on the enable box, before any OK.
        QTest::mouseClick(enable, Qt::LeftButton, {}, QPoint(8, enable->height() / 2));
        QCOMPARE(store->isEnabled(), !enabled);
        enable->setFocus();
        QTest::keyClick(enable, Qt::Key_Space);
        QCOMPARE(store->isEnabled(), enabled);
        // The store box keeps its tick while greyed.
        QVERIFY(store->isChecked());
        Click(&sheet, "historyDefault");
        QVERIFY(!store->isEnabled());
        QVERIFY(!store->isChecked());
    }
}

void OptionsSheetTest::PolicyGreysTheSelfExtractorBox_data() {
    QTest::addColumn<int>("policy");  // -1: no policy key; -2: the key without the value
    QTest::addColumn<bool>("allowed");
    QTest::newRow("no policy") << -1 << true;
    QTest::newRow("policy key without value") << -2 << false;
    QTest::newRow("policy 0") << 0 << true;
    QTest::newRow("policy 1") << 1 << false;
}

void OptionsSheetTest::PolicyGreysTheSelfExtractorBox() {
    QFETCH(int, policy);
    QFETCH(bool, allowed);
    Bench b([&](Bench& bench) {
        QCOMPARE(sc::reg::WriteDword(sc::reg::Hive::CurrentUser, kSettingsKey,
                                     kValueEncryptCreateSfx, 1),
                 sc::DTWERR_OK);
        bench.WriteMachine([&](sc::reg::HiveStore& machine) {
            if (policy == -1) return;
            QCOMPARE(machine.CreateKey(kSettingsPolicyKey), sc::DTWERR_OK);
            if (policy >= 0) {
                QCOMPARE(machine.Set(kSettingsPolicyKey, kValueEncryptCreateSfxDisable,
                                     sc::reg::Value::Dword(static_cast<std::uint32_t>(policy))),
                         sc::DTWERR_OK);
            }
        });
    });
    bool enabled = false;
    bool checked = false;
    b.Options([&](OptionsSheet* sheet) {
        auto* box = Child<QCheckBox>(sheet, "selfExtractor");
        enabled = box->isEnabled();
        checked = box->isChecked();
        Click(sheet, "ok");
    });
    QCOMPARE(enabled, allowed);
    // Greyed, the box says what new archives get; the user's own choice is kept for later.
    QCOMPARE(checked, allowed);
    QVERIFY(Holds(b.Stored(kValueEncryptCreateSfx), Stored(1u)));
    QCOMPARE(b.app->Document().SelfExtractor(), allowed);
}

void OptionsSheetTest::MyDocumentsRowFollowsUserDirectories() {
    const auto rows = [](QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
        return out;
    };
    // Named and existing: the row is there, the folder shows as it, and OK stores the path.
    {
        std::string documents;
        Bench b([&](Bench& bench) {
            documents = bench.dir / "home/Papiere";
            fs::create_directories(documents);
            bench.UserDirs("$HOME/Papiere");
            QCOMPARE(sc::reg::WriteString(sc::reg::Hive::CurrentUser, kSettingsKey,
                                          kValueDecryptFolder, documents),
                     sc::DTWERR_OK);
        });
        b.Options([&](OptionsSheet* sheet) {
            auto* encrypt = Child<QComboBox>(sheet, "encryptFolder");
            auto* decrypt = Child<QComboBox>(sheet, "decryptFolder");
            QCOMPARE(rows(encrypt), (QStringList{"[My documents]", "[Same as source]"}));
            QCOMPARE(rows(decrypt), (QStringList{"[My documents]", "[Same as source]"}));
            QCOMPARE(decrypt->currentText(), QStringLiteral("[My documents]"));
            QCOMPARE(encrypt->currentText(), QStringLiteral("[Same as source]"));
            encrypt->setCurrentIndex(0);
            // Also the default history file lies in the documents folder.
            QCOMPARE(Child<QLineEdit>(sheet, "historyFile")->text(),
                     QString::fromStdString(documents + "/history.log"));
            Click(sheet, "ok");
        });
        QVERIFY(Holds(b.Stored(kValueEncryptFolder), Stored(documents)));
        QVERIFY(Holds(b.Stored(kValueDecryptFolder), Stored(documents)));
    }
    // Named but missing, and no ~/Documents: no row; typed anyway, the text is kept as it is.
    {
        Bench b([](Bench& bench) { bench.UserDirs("$HOME/Nowhere"); });
        b.Options([&](OptionsSheet* sheet) {
            auto* encrypt = Child<QComboBox>(sheet, "encryptFolder");
            QCOMPARE(rows(encrypt), QStringList{"[Same as source]"});
            QCOMPARE(rows(Child<QComboBox>(sheet, "decryptFolder")),
                     QStringList{"[Same as source]"});
            encrypt->setCurrentText("[My documents]");
            Click(sheet, "ok");
        });
        QVERIFY(Holds(b.Stored(kValueEncryptFolder), Stored(std::string("[My documents]"))));
    }
}

void OptionsSheetTest::KeyringNoteOnlyWithoutKeyring() {
    Bench b;
    for (const bool keyring : {true, false}) {
        OptionsSheet sheet(b.app->Texts(), {AppSettings(), keyring, [] {}}, nullptr);
        sheet.Pages()->setCurrentIndex(2);
        sheet.show();
        auto* note = Child<QLabel>(&sheet, "keyringNote");
        QCOMPARE(note->isVisible(), !keyring);
        QCOMPARE(note->text().toStdString(), b.app->Texts().Text(DialogText(130, 9001)));
    }
}

void OptionsSheetTest::HelpFollowsThePageInFront() {
    Bench b;
    OptionsSheet sheet(b.app->Texts(), {AppSettings(), true, [] {}}, nullptr);
    QList<int> opened;
    sheet.SetHelpOpener([&](int context) { opened << context; });
    sheet.show();
    for (int page = 0; page < 3; ++page) {
        sheet.Pages()->setCurrentIndex(page);
        Click(&sheet, "help");
        QTest::keyClick(&sheet, Qt::Key_F1);
    }
    QCOMPARE(opened, (QList<int>{7, 7, 8, 8, 9, 9}));
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Options"));
    QStringList tabs;
    for (int page = 0; page < 3; ++page) tabs << sheet.Pages()->tabText(page);
    QCOMPARE(tabs, (QStringList{"Encryption", "Decryption", "Password History"}));
    // No Apply: OK, Cancel and Help.
    const QStringList bottom = {Child<QPushButton>(&sheet, "ok")->text(),
                                Child<QPushButton>(&sheet, "cancel")->text(),
                                Child<QPushButton>(&sheet, "help")->text()};
    QCOMPARE(bottom, (QStringList{"OK", "Cancel", "&Help"}));
    QVERIFY(sheet.findChildren<QPushButton*>(QStringLiteral("apply")).isEmpty());
}

void OptionsSheetTest::HistoryFileChooserTakesANewName() {
    Bench b;
    fs::create_directories(b.dir.path() / "logs");
    const QString folder = QString::fromStdString(b.dir / "logs");
    QString title;
    QStringList filters;
    QString startFolder;
    b.onChooser = [&](QFileDialog* chooser) {
        title = chooser->windowTitle();
        filters = chooser->nameFilters();
        startFolder = chooser->directory().absolutePath();
        // A name that does not exist, without extension: it gets ".log".
        chooser->selectFile(folder + "/fresh");
        QMetaObject::invokeMethod(chooser, "accept");
    };
    QString field;
    b.Options([&](OptionsSheet* sheet) {
        Child<QLineEdit>(sheet, "historyFile")->setText(folder + "/old.log");
        Click(sheet, "historyFileBrowse");
        field = Child<QLineEdit>(sheet, "historyFile")->text();
        Click(sheet, "ok");
    });
    QCOMPARE(title, QStringLiteral("Select Password History"));
    QCOMPARE(filters, (QStringList{"Password history files (*.log)", "All files (*)"}));
    QCOMPARE(startFolder, folder);
    QCOMPARE(field, folder + "/fresh.log");
    QVERIFY(!fs::exists(b.dir.path() / "logs/fresh.log"));
    QVERIFY(Holds(b.Stored(kValueLogFile), Stored((folder + "/fresh.log").toStdString())));

    // The shared two-argument form: the window's texts while it lives; cancelled: empty.
    b.onChooser = [&](QFileDialog* chooser) {
        title = chooser->windowTitle();
        chooser->reject();
    };
    sc::qt::ScopedDialogSeam seam([&](QWidget* w) {
        if (auto* chooser = qobject_cast<QFileDialog*>(w)) b.onChooser(chooser);
    });
    title.clear();
    QVERIFY(sc::qt::AskHistoryFile(nullptr, folder + "/old.log").isEmpty());
    QCOMPARE(title, QStringLiteral("Select Password History"));
}

void OptionsSheetTest::UnwritableSettingsAreReportedAndStillApply() {
    Bench b;
    // A settings file below a plain file cannot be written, not even by root.
    sc::test::WriteText(b.dir / "blocker", "x");
    ::setenv("SEALEDCHAMBER_USER_REG", (b.dir / "blocker/user.reg").c_str(), 1);
    b.Options([](OptionsSheet* sheet) {
        Child<QCheckBox>(sheet, "compress")->setChecked(false);
        Child<QComboBox>(sheet, "algorithm")->setCurrentIndex(1);
        Click(sheet, "ok");
    });
    const auto messages = b.ui.Of(Kind::Message);
    QCOMPARE(messages.size(), std::size_t{1});
    QCOMPARE(QString::fromStdString(messages.front().text),
             QStringLiteral("Configuration data could not be written!"));
    // Nothing lost: the values are in effect and the sheet shows them again.
    QVERIFY(!b.app->Document().Compress());
    QCOMPARE(b.app->Document().Algorithm(), std::optional(sc::Algorithm::kAes256));
    bool shownAgain = false;
    b.Options([&](OptionsSheet* sheet) {
        shownAgain = !Child<QCheckBox>(sheet, "compress")->isChecked() &&
                     Child<QComboBox>(sheet, "algorithm")->currentIndex() == 1;
        Click(sheet, "cancel");
    });
    QVERIFY(shownAgain);
    QCOMPARE(b.ui.Of(Kind::Message).size(), std::size_t{1});
}

void OptionsSheetTest::UntickingStoreDeletesTheStoredPassword() {
    Bench b([](Bench&) {
        for (const char* name : {kValueLogEnabled, kValueLogStorePassword}) {
            QCOMPARE(sc::reg::WriteDword(sc::reg::Hive::CurrentUser, kSettingsKey, name, 1),
                     sc::DTWERR_OK);
        }
    });
    Controller& controller = b.app->GetController();
    QCOMPARE(controller.StoreHistoryPassword(kHistoryPassword), sc::DTWERR_OK);
    // Kept while the box stays ticked, whatever else changes.
    b.Options([](OptionsSheet* sheet) {
        Child<QCheckBox>(sheet, "compress")->setChecked(false);
        Click(sheet, "ok");
    });
    QCOMPARE(controller.ReadStoredHistoryPassword(), std::optional<std::string>(kHistoryPassword));
    // Greying the box by switching the history off leaves it ticked: still kept.
    b.Options([](OptionsSheet* sheet) {
        Child<QCheckBox>(sheet, "logEnabled")->setChecked(false);
        Click(sheet, "ok");
    });
    QCOMPARE(controller.ReadStoredHistoryPassword(), std::optional<std::string>(kHistoryPassword));
    b.Options([](OptionsSheet* sheet) {
        Child<QCheckBox>(sheet, "logEnabled")->setChecked(true);
        Child<QCheckBox>(sheet, "storePassword")->setChecked(false);
        Click(sheet, "ok");
    });
    QCOMPARE(controller.ReadStoredHistoryPassword(), std::nullopt);
    QVERIFY(!b.Stored(kValueStoredHistoryPassword));
    QVERIFY(!b.Stored(kValueStoredHistoryAlgorithm));
}

void OptionsSheetTest::AnotherHistoryFileForgetsTheRememberedPassword() {
    Bench b([](Bench&) {
        QCOMPARE(sc::reg::WriteDword(sc::reg::Hive::CurrentUser, kSettingsKey, kValueLogEnabled, 1),
                 sc::DTWERR_OK);
    });
    Controller& controller = b.app->GetController();
    const auto remember = [&] {
        std::string password;
        std::string comment;
        bool cancelled = true;
        QCOMPARE(controller.AskHistoryPassword(password, comment, cancelled), sc::DTWERR_OK);
        QVERIFY(!cancelled);
        QCOMPARE(controller.RememberedHistoryPassword(), std::string(kHistoryPassword));
    };
    remember();
    // The default path written out is the same file: the password stays.
    b.Options([](OptionsSheet* sheet) { Click(sheet, "ok"); });
    QCOMPARE(controller.RememberedHistoryPassword(), std::string(kHistoryPassword));
    // Another name (here only in letter case, another file on this system): forgotten.
    const std::string shown = b.app->Settings().HistoryFilePath(b.app->Texts());
    b.Options([](OptionsSheet* sheet) {
        Child<QLineEdit>(sheet, "historyFile")
            ->setText(Child<QLineEdit>(sheet, "historyFile")->text().replace("history", "History"));
        Click(sheet, "ok");
    });
    QVERIFY(b.app->Settings().logFile != shown);
    QCOMPARE(controller.RememberedHistoryPassword(), std::string());
}

QTEST_MAIN(OptionsSheetTest)
#include "options_sheet_test.moc"
