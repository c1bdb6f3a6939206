#include "engine/password_delay.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "engine/keys/password_delay_internal.h"
#include "platform/hive_store.h"
#include "platform/registry.h"

namespace sc {
namespace {

namespace fs = std::filesystem;
using reg::Hive;

// Both hives in a fresh folder, whatever HOME says.
class PasswordDelayTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string templ = fs::path(testing::TempDir()) / "delay_test.XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
        userReg_ = dir_ + "/user.reg";
        machineReg_ = dir_ + "/machine.reg";
        SaveEnv("SEALEDCHAMBER_USER_REG", userReg_);
        SaveEnv("SEALEDCHAMBER_MACHINE_REG", machineReg_);
        ResetPasswordPolicyCache();
    }
    void TearDown() override {
        for (const auto& [name, value] : savedEnv_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        ResetPasswordPolicyCache();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void SaveEnv(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    // The machine hive is read-only to the program; tests write its file directly.
    void WriteMachinePolicy(std::optional<std::uint32_t> minLength) {
        reg::HiveStore store(Hive::LocalMachine);
        ASSERT_EQ(store.CreateKey(kDelayKeyPath), DTWERR_OK);
        if (minLength) {
            ASSERT_EQ(
                store.Set(kDelayKeyPath, kPasswordLengthMinName, reg::Value::Dword(*minLength)),
                DTWERR_OK);
        }
        std::ofstream(machineReg_, std::ios::binary | std::ios::trunc) << store.Serialize();
    }

    static std::optional<DelayRecord> Stored(std::string_view valueName) {
        const auto bin = reg::ReadBinary(Hive::CurrentUser, kDelayKeyPath, valueName);
        if (!bin) return std::nullopt;
        return UnpackDelayRecord(bin->span());
    }

    static std::size_t RecordCount() {
        std::size_t n = 0;
        for (const auto& nv : reg::EnumValues(Hive::CurrentUser, kDelayKeyPath)) {
            if (UnpackDelayRecord(nv.value.data())) ++n;
        }
        return n;
    }

    std::string dir_, userReg_, machineReg_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

TEST(DelayRecordTest, PacksLittleEndianWithMagicAndZeroTail) {
    const auto bytes = PackDelayRecord({0x61A2B3C4, 3, 1});
    const std::array<std::uint8_t, 36> expected{'L', 'R', 'U', '0', 0xC4, 0xB3, 0xA2, 0x61, 3,
                                                0,   0,   0,   1,   0,    0,    0,    0,    0};
    EXPECT_EQ(bytes, expected);

    const auto back = UnpackDelayRecord(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->time, 0x61A2B3C4u);
    EXPECT_EQ(back->count, 3u);
    EXPECT_EQ(back->pending, 1u);

    auto badMagic = bytes;
    badMagic[3] = '1';
    EXPECT_FALSE(UnpackDelayRecord(badMagic));
    EXPECT_FALSE(UnpackDelayRecord(std::span(bytes).first(35)));
}

TEST(DelayRecordTest, DelayTable) {
    const int expected[] = {2, 2, 5, 10, 20, 20, 20};
    for (std::uint32_t n = 0; n < std::size(expected); ++n) {
        EXPECT_EQ(DelaySecondsForCount(n), expected[n]) << n;
    }
    EXPECT_EQ(DelaySecondsForCount(0xFFFFFFFF), 20);
}

TEST_F(PasswordDelayTest, EachFailureWaitsLongerAndIsStoredAsARecord) {
    const std::string archive = "/home/user/report.ivc";
    const int expected[] = {2, 5, 10, 20, 20};
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    for (int seconds : expected) {
        EXPECT_EQ(DelayRegisterFailure(archive), seconds);
        EXPECT_EQ(DelayQuery(archive), seconds);
    }
    const auto after = static_cast<std::uint32_t>(std::time(nullptr));

    const auto bin = reg::ReadBinary(Hive::CurrentUser, kDelayKeyPath, archive);
    ASSERT_TRUE(bin);
    ASSERT_EQ(bin->size(), 36u);
    const std::uint8_t* b = bin->data();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 4), "LRU0");
    const std::uint32_t time =
        b[4] | b[5] << 8 | b[6] << 16 | static_cast<std::uint32_t>(b[7]) << 24;
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
    EXPECT_EQ(std::vector<std::uint8_t>(b + 8, b + 16),
              (std::vector<std::uint8_t>{5, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(b + 16, b + 36), std::vector<std::uint8_t>(20, 0));
}

TEST_F(PasswordDelayTest, ClearEndsThePendingWaitButKeepsTheCount) {
    const std::string archive = "/data/a.ivc";
    EXPECT_EQ(DelayQuery(archive), 0);
    EXPECT_FALSE(DelayClear(archive)) << "nothing to clear";
    EXPECT_EQ(RecordCount(), 0u);

    EXPECT_EQ(DelayRegisterFailure(archive), 2);
    EXPECT_TRUE(DelayClear(archive));
    EXPECT_EQ(DelayQuery(archive), 0);
    const auto r = Stored(archive);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, 1u);
    EXPECT_EQ(r->pending, 0u);

    EXPECT_EQ(DelayRegisterFailure(archive), 5);
}

TEST_F(PasswordDelayTest, RemoveForgetsTheRecord) {
    const std::string archive = "/data/b.ivc";
    EXPECT_FALSE(DelayRemove(archive));
    EXPECT_EQ(DelayRegisterFailure(archive), 2);
    EXPECT_EQ(DelayRegisterFailure(archive), 5);
    EXPECT_TRUE(DelayRemove(archive));
    EXPECT_EQ(DelayQuery(archive), 0);
    EXPECT_FALSE(Stored(archive));
    EXPECT_FALSE(DelayRemove(archive));
    EXPECT_EQ(DelayRegisterFailure(archive), 2) << "counting starts again";
}

TEST_F(PasswordDelayTest, ValuesThatAreNotRecordsAreLeftAlone) {
    ASSERT_EQ(reg::WriteDword(Hive::CurrentUser, kDelayKeyPath, "WipeIterations", 3), DTWERR_OK);
    EXPECT_EQ(DelayRegisterFailure("WipeIterations"), 2);
    EXPECT_FALSE(DelayRemove("WipeIterations"));
    EXPECT_EQ(reg::ReadDword(Hive::CurrentUser, kDelayKeyPath, "WipeIterations"), 3u);
}

TEST_F(PasswordDelayTest, TheEleventhArchiveDisplacesTheOldestFailure) {
    // Times out of order, so "oldest" cannot mean "first written".
    const std::uint32_t times[10] = {5000, 4000, 9000, 1000, 7000, 3000, 8000, 6000, 2500, 9500};
    for (int i = 0; i < 10; ++i) {
        const auto rec = PackDelayRecord({times[i], 1, 0});
        ASSERT_EQ(
            reg::WriteBinary(Hive::CurrentUser, kDelayKeyPath, "/old/" + std::to_string(i), rec),
            DTWERR_OK);
    }
    ASSERT_EQ(reg::WriteDword(Hive::CurrentUser, kDelayKeyPath, "WipeIterations", 3), DTWERR_OK);

    // A further failure for an archive that has a record already displaces nothing.
    EXPECT_EQ(DelayRegisterFailure("/old/0"), 5);
    EXPECT_EQ(RecordCount(), 10u);

    EXPECT_EQ(DelayRegisterFailure("/new/archive.ivc"), 2);
    EXPECT_EQ(RecordCount(), 10u);
    EXPECT_FALSE(Stored("/old/3")) << "time 1000 was the oldest";
    for (int i : {1, 2, 4, 5, 6, 7, 8, 9}) EXPECT_TRUE(Stored("/old/" + std::to_string(i))) << i;
    EXPECT_TRUE(Stored("/new/archive.ivc"));
    EXPECT_EQ(reg::ReadDword(Hive::CurrentUser, kDelayKeyPath, "WipeIterations"), 3u);

    EXPECT_EQ(DelayRegisterFailure("/new/second.ivc"), 2);
    EXPECT_FALSE(Stored("/old/8")) << "time 2500 was the oldest then";
    EXPECT_EQ(RecordCount(), 10u);
}

TEST_F(PasswordDelayTest, LongNamesAreCutTo99Characters) {
    struct Case {
        const char* label;
        std::string archive;
        std::string valueName;
    };
    std::string umlauts;
    for (int i = 0; i < 120; ++i) umlauts += "\xC3\xA4";  // U+00E4
    const Case cases[] = {
        {"ascii", "/" + std::string(149, 'x'), "/" + std::string(98, 'x')},
        {"utf-8", umlauts, umlauts.substr(0, 198)},
        {"short", "/a/b.ivc", "/a/b.ivc"},
        {"control bytes", "\x01\x02\x03\x04\x05\x06\x07",
         "\u2401\u2402\u2403\u2404\u2405\u2406\u2407"},
        {"not utf-8", "/caf\xE9.ivc", "/caf\xC3\xA9.ivc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(DelayValueName(c.archive), c.valueName);
        EXPECT_EQ(DelayRegisterFailure(c.archive), 2);
        EXPECT_TRUE(Stored(c.valueName));
        EXPECT_EQ(DelayQuery(c.archive), 2);
    }
    // Names that agree in their first 99 characters share one record.
    EXPECT_EQ(DelayRegisterFailure("/" + std::string(98, 'x') + "-other"), 5);
}

TEST_F(PasswordDelayTest, HiveFailuresAreSilentAndTheDelayStillApplies) {
    // A hive whose folder cannot exist: a plain file stands where the folder should be.
    std::ofstream(dir_ + "/plainfile") << "x";
    setenv("SEALEDCHAMBER_USER_REG", (dir_ + "/plainfile/user.reg").c_str(), 1);
    EXPECT_EQ(DelayRegisterFailure("/x.ivc"), 2);
    EXPECT_EQ(DelayQuery("/x.ivc"), 0);
    EXPECT_FALSE(DelayClear("/x.ivc"));
    EXPECT_FALSE(DelayRemove("/x.ivc"));
}

TEST_F(PasswordDelayTest, MinimumPasswordLengthPolicy) {
    struct Case {
        std::optional<std::uint32_t> policy;
        const char* password;
        bool accepted;
    };
    const Case cases[] = {
        {8, "1234567", false},
        {8, "12345678", true},
        {8, "", false},
        {std::nullopt, "", true},
        {std::nullopt, "a", true},
        {0, "", true},
        // Bytes count, not characters: four umlauts are eight bytes.
        {8, "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.policy ? int(*c.policy) : -1) << " '" << c.password << "'");
        WriteMachinePolicy(c.policy);
        ResetPasswordPolicyCache();
        EXPECT_EQ(CheckPasswordLength(c.password), c.accepted);
    }
}

TEST_F(PasswordDelayTest, PolicyIsReadOncePerProcess) {
    WriteMachinePolicy(8);
    EXPECT_FALSE(CheckPasswordLength("1234567"));
    WriteMachinePolicy(std::nullopt);
    EXPECT_FALSE(CheckPasswordLength("1234567")) << "kept from the first read";
    ResetPasswordPolicyCache();
    EXPECT_TRUE(CheckPasswordLength("1234567"));
}

TEST_F(PasswordDelayTest, ConcurrentProcessesLoseNoFailure) {
    constexpr int kRounds = 25;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (const char* own : {"/proc-a.ivc", "/proc-b.ivc"}) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1);  // both start when the pipe closes
            for (int i = 0; i < kRounds; ++i) {
                DelayRegisterFailure(own);
                DelayRegisterFailure("/shared.ivc");
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* name : {"/proc-a.ivc", "/proc-b.ivc"}) {
        const auto r = Stored(name);
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->count, static_cast<std::uint32_t>(kRounds)) << name;
    }
    const auto shared = Stored("/shared.ivc");
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->count, static_cast<std::uint32_t>(2 * kRounds));
}

struct WaitLog {
    std::vector<std::pair<int, std::string>> waits;
    std::string archive;
    std::vector<int> pendingDuringWait;
};

void RecordingWaiter(int seconds, std::string_view text, void* context) {
    auto* log = static_cast<WaitLog*>(context);
    log->waits.emplace_back(seconds, std::string(text));
    log->pendingDuringWait.push_back(DelayQuery(log->archive));
}

TEST_F(PasswordDelayTest, AFailureIsServedBeforeItsMarkIsCleared) {
    WaitLog log{{}, "/c.ivc", {}};
    EXPECT_EQ(DelayServeFailure(log.archive, "Wrong password. Next attempt is delayed...",
                                RecordingWaiter, &log),
              2);
    EXPECT_EQ(DelayServeFailure(log.archive, "again", RecordingWaiter, &log), 5);
    ASSERT_EQ(log.waits.size(), 2u);
    EXPECT_EQ(log.waits[0],
              std::make_pair(2, std::string("Wrong password. Next attempt is delayed...")));
    EXPECT_EQ(log.waits[1].first, 5);
    EXPECT_EQ(log.pendingDuringWait, (std::vector<int>{2, 5}));
    EXPECT_EQ(DelayQuery(log.archive), 0);
}

TEST_F(PasswordDelayTest, AWaitCutShortIsServedAtTheNextRightPassword) {
    WaitLog log{{}, "/d.ivc", {}};
    EXPECT_EQ(DelayServePending(log.archive, "earlier", RecordingWaiter, &log), 0);
    EXPECT_TRUE(log.waits.empty());

    // The process ended during the wait: registered, never cleared.
    DelayRegisterFailure(log.archive);
    DelayRegisterFailure(log.archive);
    EXPECT_EQ(DelayServePending(log.archive, "A wrong password has been entered earlier...",
                                RecordingWaiter, &log),
              5);
    ASSERT_EQ(log.waits.size(), 1u);
    EXPECT_EQ(log.waits[0].first, 5);
    EXPECT_EQ(log.pendingDuringWait, (std::vector<int>{5}));
    EXPECT_EQ(DelayQuery(log.archive), 0);
    EXPECT_TRUE(DelayRemove(log.archive));
}

struct FakeClock {
    std::uint64_t now = 1'000'000;
    std::uint64_t overshoot = 0;  // extra time each sleep takes
    std::vector<std::uint32_t> sleeps;
};

std::uint64_t FakeNow(void* c) {
    return static_cast<FakeClock*>(c)->now;
}
void FakeSleep(std::uint32_t ms, void* c) {
    auto* clock = static_cast<FakeClock*>(c);
    clock->sleeps.push_back(ms);
    clock->now += ms + clock->overshoot;
}

std::string Captured(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    for (int ch; (ch = std::fgetc(f)) != EOF;) s += static_cast<char>(ch);
    return s;
}

TEST(DelayWaitHeadlessTest, CountsDownOncePerSecondOnOneLineAndClearsIt) {
    FakeClock fake;
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    DelayWaitHeadless(3, "Wait\nplease", DelayClock{FakeNow, FakeSleep, &fake}, out);
    EXPECT_EQ(fake.sleeps, (std::vector<std::uint32_t>{1000, 1000, 1000}));
    const std::string blank(15, ' ');  // as wide as the longest line
    EXPECT_EQ(Captured(out),
              "\rWait please 3 s\rWait please 2 s\rWait please 1 s\r" + blank + "\r");
    std::fclose(out);
}

TEST(DelayWaitHeadlessTest, WaitsTheFullTimeWhateverTheSleepsTake) {
    struct Case {
        int seconds;
        std::uint64_t overshoot;
        std::uint64_t minElapsed;
    };
    for (const Case& c : {Case{2, 0, 2000}, Case{20, 0, 20000}, Case{5, 1700, 5000}, Case{0, 0, 0},
                          Case{-3, 0, 0}}) {
        SCOPED_TRACE(c.seconds);
        FakeClock fake;
        fake.overshoot = c.overshoot;
        const std::uint64_t start = fake.now;
        DelayWaitHeadless(c.seconds, "t", DelayClock{FakeNow, FakeSleep, &fake}, nullptr);
        EXPECT_GE(fake.now - start, c.minElapsed);
        EXPECT_LT(fake.now - start, c.minElapsed + 1000 + c.overshoot);
        for (std::uint32_t ms : fake.sleeps) EXPECT_LE(ms, 1000u);
    }
}

}  // namespace
}  // namespace sc
