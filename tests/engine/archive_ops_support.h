#pragma once
// Helpers for the archive operation tests: scratch folders, file contents, recorded callbacks
// and template archives.
//
// Password derivations are slow (30000 SHA-512 rounds for AES-256), so each test program makes
// one empty template archive per algorithm and compression and hands out copies of it together
// with the template's key slots: a copy has the same data key, so the cached slots open it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/archive_entry.h"
#include "engine/archive_format.h"
#include "engine/archive_keys.h"
#include "engine/archive_update.h"
#include "engine/engine_observer.h"
#include "engine/fio.h"
#include "engine/format/archive_file.h"
#include "engine/query_container.h"
#include "tests/common/files.h"
#include "tests/common/temp_folder.h"

namespace sc::opstest {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

inline constexpr char kPassword[] = "open sesame";

using Scratch = test::TempFolder;
using test::TextBytes;

inline constexpr auto& ReadFile = test::ReadBytes;

// Makes the folders on the way.
inline void WriteFile(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    test::WriteBytes(path, bytes);
}

// Files in the archive's folder other than the archive and what the test put there: temporary
// copies or journals left behind.
inline std::vector<std::string> HiddenFiles(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".")) out.push_back(name);
    }
    return out;
}

// Half text-like (compressible), half random, so both block kinds occur with compression on.
inline Bytes MixedData(std::size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = (i / 4096) % 2 == 0 ? static_cast<std::uint8_t>('a' + (i * 7 + seed) % 13)
                                     : static_cast<std::uint8_t>(generator());
    }
    return out;
}

inline ArchiveEntry NewItem(const std::string& source, std::uint64_t size) {
    ArchiveEntry item;
    item.status = ENTRY_NEW;
    item.source = source;
    item.size = size;
    return item;
}

inline ArchiveEntry KindItem(int status, std::uint64_t size, const std::string& source = {}) {
    ArchiveEntry item;
    item.status = status;
    item.source = source;
    item.size = size;
    return item;
}

// How the logs below write a phase in their texts; no entry or path of these tests looks so.
inline constexpr char kLogGeneratingKey[] = "<generating key>";
inline constexpr char kLogProcessingArchive[] = "<processing archive>";
inline constexpr char kLogCopyingArchive[] = "<copying archive>";
inline constexpr char kLogCancelling[] = "<cancelling>";

// A progress event as one text: the entry for an Entry event, else the phase's log text.
inline std::string LogText(const ProgressEvent& event) {
    switch (event.phase) {
        case ProgressPhase::GeneratingKey:
            return kLogGeneratingKey;
        case ProgressPhase::ProcessingArchive:
            return kLogProcessingArchive;
        case ProgressPhase::CopyingArchive:
            return kLogCopyingArchive;
        case ProgressPhase::Cancelling:
            return kLogCancelling;
        case ProgressPhase::Entry:
            break;
    }
    return std::string(event.entry);
}

// Progress events as seen by the observer, with a rule deciding the answers.
struct ProgressLog {
    struct Call {
        std::string text;  // LogText of the event
        int permille;
        ProgressPhase phase;
        std::uint64_t bytesDone;
        std::uint64_t bytesTotal;
    };
    std::vector<Call> calls;
    // Returns false to cancel; called with the call's index and text.
    std::function<bool(std::size_t, const std::string&)> answer;

    bool Record(const ProgressEvent& event) {
        calls.push_back(
            {LogText(event), event.permille, event.phase, event.bytesDone, event.bytesTotal});
        if (!answer) return true;
        return answer(calls.size() - 1, calls.back().text);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& call : calls) out.push_back(call.text);
        return out;
    }
    std::size_t Count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& call : calls) n += call.text == text;
        return n;
    }
};

// Overwrite questions and scripted answers (the last answer repeats; none: yes).
struct QuestionLog {
    std::vector<std::string> names;
    std::vector<OverwriteAnswer> answers;
    OverwriteAnswer Ask(std::string_view name) {
        names.emplace_back(name);
        if (answers.empty()) return OverwriteAnswer::Yes;
        const std::size_t i = std::min(names.size() - 1, answers.size() - 1);
        return answers[i];
    }
};

// An observer recording both.
struct Callbacks : EngineObserver {
    ProgressLog progress;
    QuestionLog question;
    bool OnProgress(const ProgressEvent& event) override { return progress.Record(event); }
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& q) override {
        return question.Ask(q.name);
    }
};

// An empty archive made once per program for each algorithm and compression, with its keys.
class Template {
  public:
    static const Template& Get(Algorithm algorithm, bool compress) {
        static std::map<std::pair<Algorithm, bool>, std::unique_ptr<Template>> cache;
        auto& slot = cache[{algorithm, compress}];
        if (!slot) slot.reset(new Template(algorithm, compress));
        return *slot;
    }
    ~Template() { ReleaseKeySlots(keys_); }

    // A copy of the template at `path`; `keys` receives fresh slots that open it.
    void CopyTo(const std::string& path) const {
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(path_, path, fs::copy_options::overwrite_existing);
    }
    // Slots that stay valid for the whole program (not to be released by tests).
    ContentKeySlots& keys() const { return keys_; }
    const std::string& path() const { return path_; }

  private:
    Template(Algorithm algorithm, bool compress) {
        static Scratch folder;
        path_ = folder / ("template_" + std::to_string(StoredValue(algorithm)) +
                          (compress ? "c" : "s") + ".ivc");
        const Status s =
            UpdateArchive(path_, kPassword, keys_, {}, algorithm, compress ? 1 : 0, 0, 0, nullptr);
        EXPECT_EQ(s, DTWERR_OK);
    }
    std::string path_;
    mutable ContentKeySlots keys_;
};

// The directory of an archive read with cached keys.
inline Directory ReadDirectory(const std::string& path, ContentKeySlots& keys,
                               Status* status = nullptr) {
    OpenArchive archive;
    const Status s = OpenArchiveFile(path, kPassword, keys, archive);
    if (status != nullptr) *status = s;
    EXPECT_TRUE(status != nullptr || s == DTWERR_OK) << s;
    return archive.directory;
}

inline std::vector<std::string> Names(const Directory& directory) {
    std::vector<std::string> out;
    for (const auto& entry : directory) out.push_back(entry.first);
    return out;
}

// An archive file's size after storing entries of these sizes without compression.
inline std::uint64_t StoredArchiveSize(const std::vector<std::uint64_t>& sizes) {
    std::uint64_t total = kDataStart + 2 * kBlockHeaderSize;
    for (std::uint64_t size : sizes) {
        total += kEntryHeaderBlockSize + kRecordSize;
        std::uint64_t left = size;
        for (;;) {
            const std::uint64_t n = std::min<std::uint64_t>(left, kChunkSize);
            total += kDataBlockHeaderSize + ((n + 15) & ~std::uint64_t{15});
            left -= n;
            if (n < kChunkSize) break;
        }
    }
    return total;
}

// Holds an flock (LOCK_SH or LOCK_EX) on a file in a child process, as another of our processes
// reading or updating an archive would, until destroyed.
class LockHolder {
  public:
    LockHolder(const std::string& path, int operation) {
        EXPECT_EQ(::pipe(ready_), 0);
        EXPECT_EQ(::pipe(done_), 0);
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char ok = (fd >= 0 && ::flock(fd, operation) == 0) ? 1 : 0;
            (void)!::write(ready_[1], &ok, 1);
            char go;
            (void)!::read(done_[0], &go, 1);
            ::_exit(0);
        }
        char ok = 0;
        EXPECT_EQ(::read(ready_[0], &ok, 1), 1);
        EXPECT_EQ(ok, 1);
    }
    ~LockHolder() {
        (void)!::write(done_[1], "x", 1);
        ::waitpid(child_, nullptr, 0);
        for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) ::close(fd);
    }

  private:
    int ready_[2];
    int done_[2];
    pid_t child_ = -1;
};

}  // namespace sc::opstest
