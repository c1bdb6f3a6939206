// A start with an operation but without -n, where a window can be shown: the operation asks
// through the dialogs what the terminal cannot (password and target, the Decrypt dialog again
// after a wrong password, the secure-delete confirmation) and its work runs on the runner.
// The engine's headers name a member `slots`: Qt's lower-case keywords stay off.
#define QT_NO_KEYWORDS
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/command_line.h"
#include "app/core/sealcase_app.h"
#include "app/qt/operation_runner.h"
#include "app/qt/window_front_end.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

using namespace sc::app;
using testing::FakeUserInterface;
using Kind = FakeUserInterface::Kind;

namespace {

// One start of the program with `args`, its dialogs answered by `ui`.
int Start(FakeUserInterface& ui, const std::vector<std::string>& args) {
    AppOptions options;
    options.loadSettings = false;
    SealcaseApp app(ui, std::move(options));
    CommandLineInfo info(app.Document(), app.Texts());
    const std::vector<std::string_view> views(args.begin(), args.end());
    info.ParseArguments(views);
    if (info.errorCode != 0) return -1;
    sc::qt::OperationRunner runner(ui, app.Texts());
    return sc::qt::RunOperation(app, info, ui, runner);
}

}  // namespace

class WindowedOperationTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    void init() {
        dir_ = std::make_unique<sc::test::TempFolder>();
        ::setenv("SEALEDCHAMBER_USER_REG", (*dir_ / "user.reg").c_str(), 1);
        ::setenv("SEALEDCHAMBER_MACHINE_REG", (*dir_ / "machine.reg").c_str(), 1);
    }
    void cleanup() { dir_.reset(); }
    void EncryptAsksForPasswordAndTarget();
    void DecryptAsksAgainAfterAWrongPassword();
    void WipeAsksBeforeDeleting();

  private:
    std::string Path(const std::string& name) const { return *dir_ / name; }
    std::unique_ptr<sc::test::TempFolder> dir_;
};

void WindowedOperationTest::EncryptAsksForPasswordAndTarget() {
    const std::string letter = Path("letter.txt");
    sc::test::WriteText(letter, "Dear reader,\n");
    FakeUserInterface ui;
    ui.algorithmNotice = true;
    std::string proposed;
    ui.saveEncrypted = [&](SaveRequest& request) {
        proposed = request.target;
        request.password = request.confirmation = "s\u00e9same";
        return true;
    };
    QCOMPARE(Start(ui, {"-e" + Path("out"), letter}), kExitSuccess);
    QCOMPARE(ui.Dialogs(), (std::vector<std::string>{"notice", "save"}));
    QCOMPARE(proposed, Path("out.ivc"));
    QVERIFY(std::filesystem::exists(Path("out.ivc")));
    QVERIFY(ui.Of(Kind::Message).empty());

    // Cancelled in the dialog: nothing is made, and that is no failure.
    FakeUserInterface cancelling;
    cancelling.algorithmNotice = true;
    QCOMPARE(Start(cancelling, {"-e" + Path("other"), letter}), kExitSuccess);
    QVERIFY(!std::filesystem::exists(Path("other.ivc")));
}

void WindowedOperationTest::DecryptAsksAgainAfterAWrongPassword() {
    const std::string letter = Path("letter.txt");
    sc::test::WriteText(letter, "Dear reader,\n");
    {
        FakeUserInterface ui;
        QCOMPARE(Start(ui, {"-n", "-psecret", "-e" + Path("box"), letter}), kExitSuccess);
    }
    FakeUserInterface ui;
    int asked = 0;
    ui.decrypt = [&](DecryptRequest& request) {
        request.password = ++asked == 1 ? "guess" : "secret";
        request.folder = Path("out");
        return true;
    };
    QCOMPARE(Start(ui, {"-d" + Path("box.ivc")}), kExitSuccess);
    QCOMPARE(asked, 2);
    // The wrong password cost its wait, shown by the window, not slept by the terminal.
    QCOMPARE(ui.Of(Kind::Delay).size(), std::size_t(1));
    QCOMPARE(sc::test::ReadText(Path("out/letter.txt")), std::string("Dear reader,\n"));
    QVERIFY(ui.Of(Kind::Message).empty());
}

void WindowedOperationTest::WipeAsksBeforeDeleting() {
    const std::string draft = Path("draft.txt");
    sc::test::WriteText(draft, "old words");
    for (const Answer answer : {Answer::No, Answer::Yes}) {
        FakeUserInterface ui;
        ui.answers = {answer};
        QCOMPARE(Start(ui, {"-w", draft}), kExitSuccess);
        const auto asked = ui.Of(Kind::SecureDelete);
        QCOMPARE(asked.size(), std::size_t(1));
        QVERIFY(asked[0].text.find(draft) != std::string::npos);
        QCOMPARE(std::filesystem::exists(draft), answer == Answer::No);
    }
}

QTEST_MAIN(WindowedOperationTest)
#include "windowed_operation_test.moc"
