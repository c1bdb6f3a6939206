// Runs one archive operation with the file layer's fault seam armed, for the crash-consistency
// test: the process is killed at (or runs out of space from) the n-th file mutation.
//
//   crash_child <operation> <archive> <source folder> <n> <none|kill|nospace>
//
// Prints "<status> <mutations>" on standard output and exits with 0 when the operation returns
// (whatever its status); a killed run prints nothing. The operations and the files they take
// from the source folder are described with kOperations below; the test knows the same names.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/archive_entry.h"
#include "engine/archive_keys.h"
#include "engine/archive_save.h"
#include "engine/archive_update.h"
#include "engine/engine_observer.h"
#include "engine/query_container.h"
#include "platform/fault_injection.h"

namespace {

using namespace sc;

constexpr char kPassword[] = "open sesame";
constexpr char kNewPassword[] = "new and longer";

ArchiveEntry Item(int kind, const std::string& source) {
    ArchiveEntry item;
    item.status = kind;
    item.source = source;
    std::error_code ec;
    if (!source.empty()) item.size = std::filesystem::file_size(source, ec);
    return item;
}

// Answers every overwrite question yes, as a user would who is asked.
struct AnswerYes : EngineObserver {
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& /*question*/) override {
        return OverwriteAnswer::Yes;
    }
};

struct Run {
    std::string archive;
    std::string sources;  // folder holding the files to add and the archive to save from
    std::string Source(const std::string& name) const { return sources + "/" + name; }
};

Status Update(const Run& run, const ArchiveEntryMap& operations, int overwrite = 0,
              EngineObserver* observer = nullptr) {
    ScopedKeySlots keys;
    return UpdateArchive(run.archive, kPassword, keys.slots, operations, Algorithm::kAes128, 1,
                         overwrite, 0, observer);
}

Status Save(const std::string& source, const std::string& target) {
    ScopedKeySlots oldKeys, newKeys;
    return SaveArchive(source, target, kPassword, oldKeys.slots, kNewPassword, newKeys.slots, 0, {},
                       nullptr);
}

// The fixture archive holds alpha.txt, big.bin (3 blocks), mid.txt, sub/deep.dat (2 blocks) and
// zeta.bin; the source folder holds new1.bin (2 blocks), new2.txt, big.bin (the replacement,
// 2 blocks), mid.txt (the replacement) and other.ivc (an archive to save over the fixture).
// "open" only opens the archive as every reader does.
Status RunOperation(const std::string& operation, const Run& run) {
    if (operation == "add-one") {
        return Update(run, {{"new1.bin", Item(ENTRY_NEW, run.Source("new1.bin"))}});
    }
    if (operation == "add-two") {
        return Update(run, {{"new1.bin", Item(ENTRY_NEW, run.Source("new1.bin"))},
                            {"new2.txt", Item(ENTRY_NEW, run.Source("new2.txt"))}});
    }
    if (operation == "replace") {
        return Update(run, {{"big.bin", Item(ENTRY_REPLACE, run.Source("big.bin"))}});
    }
    if (operation == "replace-asked") {
        AnswerYes yes;
        return Update(run, {{"mid.txt", Item(ENTRY_NEW, run.Source("mid.txt"))}}, 0, &yes);
    }
    if (operation == "remove-middle") {
        return Update(run, {{"mid.txt", Item(ENTRY_REMOVED, {})}});
    }
    if (operation == "remove-first") {
        return Update(run, {{"alpha.txt", Item(ENTRY_REMOVED, {})}});
    }
    if (operation == "create-over") {
        return Update(run,
                      {{"new1.bin", Item(ENTRY_NEW, run.Source("new1.bin"))},
                       {"new2.txt", Item(ENTRY_NEW, run.Source("new2.txt"))}},
                      1);
    }
    if (operation == "open") {
        // Opening repairs what an interrupted update left; the password need not fit for that.
        ScopedKeySlots keys;
        ContainerInfo info;
        return QueryArchiveInfo(run.archive, kPassword, keys.slots, info);
    }
    if (operation == "password") return Save(run.archive, run.archive);
    if (operation == "save-over") return Save(run.Source("other.ivc"), run.archive);
    std::fprintf(stderr, "unknown operation %s\n", operation.c_str());
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s operation archive sources n none|kill|nospace\n", argv[0]);
        return 2;
    }
    const std::string kindText = argv[5];
    fault::Kind kind = fault::Kind::kNone;
    if (kindText == "kill") {
        kind = fault::Kind::kKill;
    } else if (kindText == "nospace") {
        kind = fault::Kind::kNoSpace;
    } else if (kindText != "none") {
        std::fprintf(stderr, "unknown kind %s\n", argv[5]);
        return 2;
    }
    const Run run{argv[2], argv[3]};
    fault::Arm(std::strtoull(argv[4], nullptr, 10), kind);
    const Status status = RunOperation(argv[1], run);
    const std::uint64_t mutations = fault::MutationCount();
    std::printf("%d %llu\n", static_cast<int>(status), static_cast<unsigned long long>(mutations));
    return 0;
}
