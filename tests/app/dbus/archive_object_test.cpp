// The archive object of the automation service without a bus: argument kinds and their type
// errors, the property rules, the folder of an archive named without one, the error text's
// life, cancellation and the wrong-password wait, and what an object with dialogs asks while its
// NoGUI is off.
#include "app/dbus/archive_object.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/command_line.h"
#include "app/core/front_end_texts.h"
#include "app/core/status_text.h"
#include "app/core/string_table.h"
#include "engine/archive_keys.h"
#include "engine/entry_name.h"
#include "engine/query_container.h"
#include "tests/app/apptext_env.h"
#include "tests/app/fake_user_interface.h"
#include "tests/common/temp_tree.h"

namespace sc::dbus {
namespace {

using app::testing::HiveFiles;
using test::TempTree;
using Kind = ArgumentValue::Kind;
using app::testing::FakeUserInterface;
using Asked = FakeUserInterface::Kind;

ArgumentValue S(const std::string& text) {
    return ArgumentValue::MakeString(text);
}
ArgumentValue L(std::vector<ArgumentValue> items) {
    return ArgumentValue::MakeList(std::move(items));
}
const ArgumentValue kMissing{};
const ArgumentValue kOther = ArgumentValue::MakeOther();

class Recorder final : public app::OperationObserver {
  public:
    void OnProgress(const app::OperationProgress& progress) override {
        if (progress.phase == app::OperationPhase::Entry) entries.emplace_back(progress.entry);
    }
    void OnProgressEnd() override {}
    app::Answer OnQuestion(const app::OperationQuestion&) override {
        ADD_FAILURE() << "an automation call asked a question";
        return app::Answer::Cancel;
    }
    void OnMessage(std::string_view, app::Icon) override {}
    void OnDelayWait(int seconds, std::string_view) override { waits.push_back(seconds); }

    std::vector<std::string> entries;
    std::vector<int> waits;
};

// Names in the archive as relative Linux paths.
std::set<std::string> Contents(const std::string& archive, const char* password,
                               std::uint16_t* algorithm = nullptr) {
    ScopedKeySlots keys;
    ContainerInfo info{};
    ArchiveEntryMap entries;
    EXPECT_EQ(QueryArchiveInfo(archive, password, keys.slots, info, &entries), 0) << archive;
    if (algorithm != nullptr) *algorithm = info.algorithm;
    std::set<std::string> names;
    for (const auto& [name, entry] : entries) {
        std::string path;
        EXPECT_EQ(EntryNameToPath(name, path), 0);
        names.insert(path);
    }
    return names;
}

class ArchiveObjectTest : public ::testing::Test {
  protected:
    ArchiveObjectTest() {
        tree.File("a.txt", "alpha");
        tree.File("b.txt", "bravo");
        tree.File("docs/c.txt", "charlie");
        settings.logFile = tree.Path("history.log");
    }

    bool Run(ArchiveObject& object, Method method, MethodArguments args) {
        app::CancellationToken cancel;
        return object.Call(method, args, recorder, cancel);
    }
    MethodArguments Args(const std::string& archive, ArgumentValue files,
                         ArgumentValue password = S("secret")) {
        MethodArguments args;
        args.archive = S(archive);
        args.files = std::move(files);
        args.password = std::move(password);
        return args;
    }
    std::string Text(int id) const { return texts.Text(id); }

    HiveFiles hives;
    TempTree tree;
    app::StringTable texts;
    app::AppSettings settings;
    Recorder recorder;
};

TEST_F(ArchiveObjectTest, FilesAsStringArrayOrNestedArrayAddTheSameFiles) {
    const std::string a = tree.Path("a.txt");
    const std::string b = tree.Path("b.txt");
    const std::string docs = tree.Path("docs");
    struct Case {
        const char* name;
        ArgumentValue first;   // Encrypt
        ArgumentValue second;  // AddFiles
    };
    const Case cases[] = {
        {"strings", S(a), L({S(b), S(docs)})},
        {"arrays", L({S(a)}), L({S(b), S(docs)})},
        {"nested", L({L({S(a)}), kMissing}), L({L({S(b), L({S(docs)})}), kMissing})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveObject object(texts, settings);
        const std::string archive = tree.Path(std::string(c.name) + ".ivc");
        ASSERT_TRUE(Run(object, Method::Encrypt, Args(archive, c.first))) << object.ErrorText();
        ASSERT_TRUE(Run(object, Method::AddFiles, Args(archive, c.second))) << object.ErrorText();
        EXPECT_EQ(Contents(archive, "secret"),
                  (std::set<std::string>{"a.txt", "b.txt", "docs/c.txt"}));
    }
}

TEST_F(ArchiveObjectTest, WrongKindsFailWithTheirTextAndTouchNothing) {
    const std::string a = tree.Path("a.txt");
    struct Case {
        const char* name;
        Method method;
        MethodArguments args;
        int text;
    };
    auto with = [&](auto change) {
        MethodArguments args = Args(tree.Path("out.ivc"), S(a));
        change(args);
        return args;
    };
    std::vector<Case> cases;
    cases.push_back({"archive missing", Method::Encrypt,
                     with([](MethodArguments& m) { m.archive = kMissing; }), 61302});
    cases.push_back({"archive an integer", Method::Decrypt,
                     with([](MethodArguments& m) { m.archive = kOther; }), 61302});
    cases.push_back({"archive empty", Method::AddFiles,
                     with([](MethodArguments& m) { m.archive = S(""); }), 61302});
    cases.push_back({"files omitted", Method::Encrypt,
                     with([](MethodArguments& m) { m.files = kMissing; }), 61299});
    cases.push_back({"files an integer", Method::Encrypt,
                     with([](MethodArguments& m) { m.files = kOther; }), 61306});
    cases.push_back({"an integer inside the files", Method::Encrypt, with([&](MethodArguments& m) {
                         m.files = L({S(a), L({kOther})});
                     }),
                     61306});
    cases.push_back({"selection of the wrong kind", Method::Decrypt,
                     with([](MethodArguments& m) { m.files = kOther; }), 61306});
    cases.push_back({"password 5", Method::Encrypt,
                     with([](MethodArguments& m) { m.password = kOther; }), 61304});
    cases.push_back({"password an array", Method::RemoveFiles,
                     with([](MethodArguments& m) { m.password = L({S("x")}); }), 61304});
    cases.push_back({"decrypt password 5", Method::Decrypt,
                     with([](MethodArguments& m) { m.password = kOther; }), 61304});
    cases.push_back({"history password 5", Method::CreateSFX,
                     with([](MethodArguments& m) { m.historyPassword = kOther; }), 61305});
    cases.push_back({"password omitted", Method::Encrypt,
                     with([](MethodArguments& m) { m.password = kMissing; }), 141});
    cases.push_back({"password empty", Method::AddFiles,
                     with([](MethodArguments& m) { m.password = S(""); }), 141});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArchiveObject object(texts, settings);
        EXPECT_FALSE(Run(object, c.method, c.args));
        EXPECT_EQ(object.ErrorText(), Text(c.text));
        EXPECT_FALSE(tree.Exists("out.ivc"));
        EXPECT_FALSE(tree.Exists("out.run"));
    }
}

TEST_F(ArchiveObjectTest, HistoryOnNeedsAHistoryPasswordForNewArchivesOnly) {
    ArchiveObject object(texts, settings);
    ASSERT_TRUE(object.Set(Property::PasswordLogEnabled, std::int64_t{7}));
    EXPECT_FALSE(Run(object, Method::Encrypt, Args(tree.Path("h.ivc"), S(tree.Path("a.txt")))));
    EXPECT_EQ(object.ErrorText(), Text(141));

    MethodArguments args = Args(tree.Path("h.ivc"), S(tree.Path("a.txt")));
    args.historyPassword = S("history");
    args.comment = S("first");
    ASSERT_TRUE(Run(object, Method::Encrypt, args)) << object.ErrorText();
    EXPECT_TRUE(std::filesystem::exists(tree.Path("history.log")));
    // Adding records nothing and asks for no history password.
    EXPECT_TRUE(Run(object, Method::AddFiles, Args(tree.Path("h.ivc"), S(tree.Path("b.txt")))))
        << object.ErrorText();
}

TEST_F(ArchiveObjectTest, ErrorTextKeepsTheEarlierFailureAfterASuccess) {
    ArchiveObject object(texts, settings);
    EXPECT_EQ(object.ErrorText(), "");
    EXPECT_FALSE(Run(object, Method::Encrypt, Args(tree.Path("e.ivc"), kMissing)));
    EXPECT_TRUE(Run(object, Method::Encrypt, Args(tree.Path("e.ivc"), S(tree.Path("a.txt")))));
    EXPECT_EQ(object.ErrorText(), Text(61299));
}

TEST_F(ArchiveObjectTest, AnArchiveWithoutFolderGoesToEncryptFolderThenSettingsThenCurrent) {
    const std::string a = tree.Path("a.txt");
    const std::string cwd = std::filesystem::current_path();
    tree.Folder("current");
    ASSERT_EQ(::chdir(tree.Path("current").c_str()), 0);

    ArchiveObject plain(texts, settings);
    EXPECT_TRUE(Run(plain, Method::Encrypt, Args("here", S(a)))) << plain.ErrorText();
    EXPECT_TRUE(tree.Exists("current/here.ivc"));

    tree.Folder("own");
    ASSERT_TRUE(plain.Set(Property::EncryptFolder, tree.Path("own")));
    EXPECT_TRUE(Run(plain, Method::Encrypt, Args("mine.exe", S(a))));
    EXPECT_TRUE(tree.Exists("own/mine.ivc"));

    app::AppSettings withFolder = settings;
    withFolder.encryptFolder = tree.Folder("settings");
    ArchiveObject fromSettings(texts, withFolder);
    EXPECT_TRUE(Run(fromSettings, Method::Encrypt, Args("set", S(a))));
    EXPECT_TRUE(tree.Exists("settings/set.ivc"));
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST_F(ArchiveObjectTest, PropertiesTakeTheirKindsAndObjectsKeepTheirOwn) {
    ArchiveObject first(texts, settings);
    ArchiveObject second(texts, settings);
    struct Case {
        Property property;
        PropertyValue written;
        bool accepted;
        PropertyValue read;
    };
    const Case cases[] = {
        {Property::CompressData, false, true, false},
        {Property::NoGUI, std::int64_t{-3}, true, true},
        {Property::SendMail, std::int64_t{0}, true, false},
        {Property::PasswordLogEnabled, std::string("1"), false, false},
        {Property::EncryptFolder, std::string("/tmp/x"), true, std::string("/tmp/x")},
        {Property::DecryptFolder, true, false, std::string()},
        {Property::PasswordLogComment, std::int64_t{1}, false, std::string()},
        {Property::EncryptAlgorithm, std::int64_t{2}, true, std::int64_t{2}},
        {Property::EncryptAlgorithm, std::int64_t{1}, true, std::int64_t{1}},
        {Property::EncryptAlgorithm, std::int64_t{9}, true, std::int64_t{2}},
        {Property::EncryptAlgorithm, true, true, std::int64_t{1}},
        {Property::EncryptAlgorithm, false, true, std::int64_t{2}},
        {Property::EncryptAlgorithm, std::string("1"), false, std::int64_t{2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.property));
        const PropertyValue before = second.Get(c.property);
        EXPECT_EQ(first.Set(c.property, c.written), c.accepted);
        EXPECT_EQ(first.Get(c.property), c.read);
        EXPECT_EQ(second.Get(c.property), before);
    }
}

TEST_F(ArchiveObjectTest, EncryptAlgorithmChoosesTheCipherOfNewArchives) {
    ArchiveObject object(texts, settings);
    for (const auto& [value, stored] : {std::pair{std::int64_t{2}, std::uint16_t{15}},
                                        std::pair{std::int64_t{1}, std::uint16_t{14}}}) {
        ASSERT_TRUE(object.Set(Property::EncryptAlgorithm, value));
        const std::string archive = tree.Path("alg" + std::to_string(value) + ".ivc");
        ASSERT_TRUE(Run(object, Method::Encrypt, Args(archive, S(tree.Path("a.txt")))));
        std::uint16_t algorithm = 0;
        (void)Contents(archive, "secret", &algorithm);
        EXPECT_EQ(algorithm, stored);
    }
}

TEST_F(ArchiveObjectTest, RemoveAndDecryptNameEntriesAsRelativePaths) {
    ArchiveObject object(texts, settings);
    const std::string archive = tree.Path("r.ivc");
    ASSERT_TRUE(Run(object, Method::Encrypt,
                    Args(archive, L({S(tree.Path("a.txt")), S(tree.Path("docs"))}))));
    ASSERT_TRUE(Run(object, Method::RemoveFiles, Args(archive, S("A.TXT")))) << object.ErrorText();
    EXPECT_EQ(Contents(archive, "secret"), (std::set<std::string>{"docs/c.txt"}));

    ASSERT_TRUE(object.Set(Property::DecryptFolder, tree.Path("out")));
    EXPECT_TRUE(Run(object, Method::Decrypt, Args(archive, L({S("docs/c.txt")}))))
        << object.ErrorText();
    EXPECT_EQ(app::testing::ReadFile(tree.Path("out/docs/c.txt")), "charlie");
}

TEST_F(ArchiveObjectTest, WrongPasswordServesItsWaitAndSaysSo) {
    ArchiveObject object(texts, settings);
    const std::string archive = tree.Path("w.ivc");
    ASSERT_TRUE(Run(object, Method::Encrypt, Args(archive, S(tree.Path("a.txt")))));
    ASSERT_TRUE(object.Set(Property::DecryptFolder, tree.Path("out")));
    EXPECT_FALSE(Run(object, Method::Decrypt, Args(archive, kMissing, S("wrong"))));
    EXPECT_EQ(object.ErrorText(), app::StatusMessage(texts, DTWERR_SC_PASSWORD));
    EXPECT_EQ(recorder.waits, std::vector<int>{2});
    EXPECT_FALSE(tree.Exists("out/a.txt"));
}

TEST_F(ArchiveObjectTest, ACancelledCallFailsWithTheCancelTextAndLeavesNoArchive) {
    ArchiveObject object(texts, settings);
    app::CancellationToken cancel;
    cancel.Cancel();
    EXPECT_FALSE(object.Call(Method::Encrypt, Args(tree.Path("c.ivc"), S(tree.Path("a.txt"))),
                             recorder, cancel));
    EXPECT_EQ(object.ErrorText(), Text(61307));
    EXPECT_FALSE(tree.Exists("c.ivc"));
}

TEST_F(ArchiveObjectTest, SelfExtractorsAreRunFilesAndFollowThePolicy) {
    const struct {
        const char* given;
        const char* made;
    } names[] = {{"x", "x.run"},     {"x.exe", "x.run"},     {"x.IVC", "x.run"},
                 {"x.run", "x.run"}, {"x.tar", "x.tar.run"}, {"d.exe/x", "d.exe/x.run"}};
    for (const auto& n : names) EXPECT_EQ(app::NormaliseTarget(n.given, true), n.made);

    app::AppSettings forbidden = settings;
    forbidden.sfxDisabledByPolicy = true;
    ArchiveObject object(texts, forbidden);
    EXPECT_FALSE(Run(object, Method::CreateSFX, Args(tree.Path("s.exe"), S(tree.Path("a.txt")))));
    EXPECT_EQ(object.ErrorText(), Text(app::kTextSelfExtractorDisabled));
    EXPECT_FALSE(tree.Exists("s.run"));
}

TEST_F(ArchiveObjectTest, AnUnreadableSourceFailsTheCallWithItsName) {
    ArchiveObject object(texts, settings);
    const std::string missing = tree.Path("missing.txt");
    EXPECT_FALSE(Run(object, Method::Encrypt,
                     Args(tree.Path("m.ivc"), L({S(tree.Path("a.txt")), S(missing)}))));
    EXPECT_NE(object.ErrorText().find(missing), std::string::npos) << object.ErrorText();
    EXPECT_FALSE(tree.Exists("m.ivc"));
}

TEST_F(ArchiveObjectTest, ObjectsOnDifferentThreadsWorkAtTheSameTime) {
    // Several chunks each, of content that differs: work shared between the threads would mix
    // their blocks. With one engine worker each operation encodes on its own thread, as on a
    // machine with one processor.
    hives.env().Set("SC_WORKERS", "1");
    std::mt19937 random(7);
    std::vector<std::string> contents;
    for (int i = 0; i < 2; ++i) {
        std::string content(3 << 20, '\0');
        for (char& c : content) c = static_cast<char>(random());
        contents.push_back(content);
        tree.File("big" + std::to_string(i), content);
    }
    int results[2] = {};  // not vector<bool>: its bits share words
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            ArchiveObject object(texts, settings);
            (void)object.Set(Property::DecryptFolder, tree.Path("out" + std::to_string(i)));
            Recorder own;
            app::CancellationToken cancel;
            const std::string archive = tree.Path("t" + std::to_string(i) + ".ivc");
            results[i] =
                object.Call(Method::Encrypt, Args(archive, S(tree.Path("big" + std::to_string(i)))),
                            own, cancel) &&
                object.Call(Method::Decrypt, Args(archive, kMissing), own, cancel);
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(results[i]);
        const std::string name = "big" + std::to_string(i);
        EXPECT_EQ(app::testing::ReadFile(tree.Path("out" + std::to_string(i) + "/" + name)),
                  contents[i]);
    }
}

// An object with scripted dialogs; `dialogs` stays the object's.
struct Asking {
    explicit Asking(const app::StringTable& texts, const app::AppSettings& settings) {
        auto fake = std::make_unique<FakeUserInterface>();
        dialogs = fake.get();
        dialogs->algorithmNotice = true;
        object = std::make_unique<ArchiveObject>(texts, settings, app::ControllerServices{},
                                                 std::move(fake));
    }
    FakeUserInterface* dialogs = nullptr;
    std::unique_ptr<ArchiveObject> object;
};

std::vector<std::string> DialogsAsked(const FakeUserInterface& ui) {
    std::vector<std::string> names;
    for (const auto& call : ui.Of(Asked::Dialog)) names.push_back(call.text);
    return names;
}

TEST_F(ArchiveObjectTest, WithNoGuiOffAMissingPasswordIsAskedForInTheSaveDialog) {
    struct Case {
        const char* name;
        bool noGui;
        const char* typed;  // nullptr: the dialog is cancelled
        bool result;
        int text;  // the error text after a failure
        bool asked;
    };
    const Case cases[] = {
        {"typed", false, "typed-in", true, 0, true},
        {"cancelled", false, nullptr, false, 61307, true},
        {"NoGUI on", true, "typed-in", false, 141, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Asking asking(texts, settings);
        ASSERT_TRUE(asking.object->Set(Property::NoGUI, c.noGui));
        if (c.typed != nullptr) {
            asking.dialogs->saveEncrypted = [&c](app::SaveRequest& request) {
                request.password = request.confirmation = c.typed;
                return true;
            };
        }
        const std::string archive = tree.Path(std::string("s-") + c.name + ".ivc");
        recorder.entries.clear();
        EXPECT_EQ(
            Run(*asking.object, Method::Encrypt, Args(archive, S(tree.Path("a.txt")), kMissing)),
            c.result);
        EXPECT_EQ(asking.object->ErrorText(), c.result ? "" : Text(c.text));
        if (!c.asked) {
            EXPECT_TRUE(asking.dialogs->calls.empty());
        } else {
            ASSERT_EQ(asking.dialogs->saveDialogs.size(), 1u);
            // The dialog shows the archive the call names.
            EXPECT_EQ(asking.dialogs->saveDialogs[0].target, archive);
            EXPECT_EQ(asking.dialogs->saveDialogs[0].password, "");
        }
        EXPECT_EQ(std::filesystem::exists(archive), c.result);
        if (c.result) {
            EXPECT_EQ(Contents(archive, c.typed), std::set<std::string>{"a.txt"});
            // The work shows its progress in the window and still tells the client.
            EXPECT_FALSE(asking.dialogs->Of(Asked::Progress).empty());
            EXPECT_EQ(asking.dialogs->calls.back().kind, Asked::CloseProgress);
            ASSERT_FALSE(recorder.entries.empty());
            EXPECT_EQ(recorder.entries.back(), tree.Path("a.txt"));
        }
    }
}

TEST_F(ArchiveObjectTest, WithNoGuiOffAddingWithAPasswordAsksNothing) {
    Asking asking(texts, settings);
    const std::string archive = tree.Path("add.ivc");
    ArchiveObject plain(texts, settings);
    ASSERT_TRUE(Run(plain, Method::Encrypt, Args(archive, S(tree.Path("a.txt")))));
    ASSERT_TRUE(Run(*asking.object, Method::AddFiles, Args(archive, S(tree.Path("b.txt")))))
        << asking.object->ErrorText();
    EXPECT_TRUE(DialogsAsked(*asking.dialogs).empty());
    EXPECT_EQ(Contents(archive, "secret"), (std::set<std::string>{"a.txt", "b.txt"}));
}

TEST_F(ArchiveObjectTest, WithNoGuiOffDecryptAsksAgainAfterAWrongPasswordAndAsksToOverwrite) {
    const std::string archive = tree.Path("d.ivc");
    ArchiveObject plain(texts, settings);
    ASSERT_TRUE(Run(plain, Method::Encrypt,
                    Args(archive, L({S(tree.Path("a.txt")), S(tree.Path("b.txt"))}))));
    tree.File("out/a.txt", "kept");
    tree.File("out/b.txt", "replaced");

    Asking asking(texts, settings);
    ASSERT_TRUE(asking.object->Set(Property::DecryptFolder, tree.Path("out")));
    std::vector<std::string> typed = {"wrong", "secret"};
    asking.dialogs->decrypt = [&typed](app::DecryptRequest& request) {
        request.password = typed.front();
        typed.erase(typed.begin());
        return true;
    };
    asking.dialogs->answers = {app::Answer::No, app::Answer::Yes};
    EXPECT_TRUE(Run(*asking.object, Method::Decrypt, Args(archive, kMissing, kMissing)))
        << asking.object->ErrorText();
    EXPECT_EQ(DialogsAsked(*asking.dialogs), (std::vector<std::string>{"decrypt", "decrypt"}));
    // The wait after the wrong password is shown in the window, not served silently.
    ASSERT_EQ(asking.dialogs->Of(Asked::Delay).size(), 1u);
    EXPECT_TRUE(recorder.waits.empty());
    EXPECT_EQ(asking.dialogs->Of(Asked::Overwrite).size(), 2u);
    EXPECT_EQ(app::testing::ReadFile(tree.Path("out/a.txt")), "kept");
    EXPECT_EQ(app::testing::ReadFile(tree.Path("out/b.txt")), "bravo");

    // Cancelled in the dialog: the cancel text; with NoGUI on, today's rule without asking.
    asking.dialogs->calls.clear();
    asking.dialogs->decrypt = nullptr;
    EXPECT_FALSE(Run(*asking.object, Method::Decrypt, Args(archive, kMissing, kMissing)));
    EXPECT_EQ(asking.object->ErrorText(), Text(61307));
    EXPECT_EQ(DialogsAsked(*asking.dialogs), std::vector<std::string>{"decrypt"});
    ASSERT_TRUE(asking.object->Set(Property::NoGUI, true));
    asking.dialogs->calls.clear();
    EXPECT_FALSE(Run(*asking.object, Method::Decrypt, Args(archive, kMissing, kMissing)));
    EXPECT_EQ(asking.object->ErrorText(), Text(141));
    EXPECT_TRUE(asking.dialogs->calls.empty());
}

}  // namespace
}  // namespace sc::dbus
