#pragma once
// How engine operations talk back to their caller: typed progress events (the phase, the entry
// work starts on, per mille and bytes) and a typed question about an existing entry or target.
//
// Every engine function that reports takes an `EngineObserver*`, which may be null: no observer
// never cancels and answers every question yes. The observer is called only on the thread that
// called the engine function, never from the pipeline's workers, and never after that function
// has returned; an observer needs no locking of its own for the engine's sake.
#include <cstdint>
#include <string_view>

namespace sc {

enum class ProgressPhase {
    GeneratingKey,      // the key is being derived from the password (no per mille yet)
    ProcessingArchive,  // the archive is open and its content is about to be worked on
    CopyingArchive,     // the archive is being copied before it is changed; cannot be cancelled
    Entry,              // work on an entry (or a target path) of `entry`, or within the current one
    Cancelling,         // a cancellation was accepted but the current step must finish
};

struct ProgressEvent {
    ProgressPhase phase = ProgressPhase::Entry;
    // Phase Entry: the entry name (stored form) or target path work now starts on, or empty for
    // progress within the current entry. Empty for every other phase. Valid during the call only.
    std::string_view entry;
    int permille = 0;  // bytesDone * 1000 / bytesTotal, cut towards zero; 0 for the first phases
    // Bytes done and to do in this operation, the measure of `permille` (entry content; stored
    // bytes for the older format); bytesDone never decreases within one operation. Both 0 for
    // the phases reported before the total is known.
    std::uint64_t bytesDone = 0;
    std::uint64_t bytesTotal = 0;
};

enum class OverwriteAnswer {
    Yes,       // replace this one
    No,        // keep the existing one (this entry is skipped)
    Stop,      // cancel the operation
    YesToAll,  // replace this one and every later one without asking
};

// An entry or target of this name already exists (entry name in stored form, or target path).
struct OverwriteQuestion {
    std::string_view name;  // valid during the call only
};

class EngineObserver {
  public:
    virtual ~EngineObserver() = default;

    // One progress event. Returns false to ask for cancellation; the answer to a Cancelling
    // event is ignored. The default goes on.
    virtual bool OnProgress(const ProgressEvent& event);

    // Whether to replace an existing entry or target. The default answers Yes.
    virtual OverwriteAnswer AskOverwrite(const OverwriteQuestion& question);

  protected:
    EngineObserver() = default;
    EngineObserver(const EngineObserver&) = default;
    EngineObserver& operator=(const EngineObserver&) = default;
};

inline bool EngineObserver::OnProgress(const ProgressEvent& /*event*/) {
    return true;
}

inline OverwriteAnswer EngineObserver::AskOverwrite(const OverwriteQuestion& /*question*/) {
    return OverwriteAnswer::Yes;
}

// ---- for the engine's own bookkeeping -----------------------------------------------------

// done * 1000 / total in floating point, cut towards zero. A total of 0 counts as 1.
[[nodiscard]] inline int ProgressPermille(std::uint64_t done, std::uint64_t total) noexcept {
    if (total == 0) total = 1;
    return static_cast<int>(static_cast<double>(done) * 1000.0 / static_cast<double>(total));
}

// A phase reported before the operation's total is known: per mille and bytes 0. True means
// "go on".
[[nodiscard]] inline bool ReportPhase(EngineObserver* observer, ProgressPhase phase) {
    return observer == nullptr || observer->OnProgress(ProgressEvent{phase, {}, 0, 0, 0});
}

// Asks the observer if there is one; without one the answer is yes.
[[nodiscard]] inline OverwriteAnswer AskOverwrite(EngineObserver* observer, std::string_view name) {
    return observer == nullptr ? OverwriteAnswer::Yes
                               : observer->AskOverwrite(OverwriteQuestion{name});
}

// The done/total pair of one operation together with its observer.
struct ProgressCounter {
    EngineObserver* observer = nullptr;
    std::uint64_t done = 0;
    std::uint64_t total = 1;

    [[nodiscard]] int Permille() const noexcept { return ProgressPermille(done, total); }
    // Work on `entry` starts, or (empty) goes on within the current entry. True means "go on".
    [[nodiscard]] bool Report(std::string_view entry) const {
        return Report(ProgressPhase::Entry, entry);
    }
    // A phase with the counter's state. True means "go on".
    [[nodiscard]] bool Report(ProgressPhase phase, std::string_view entry = {}) const {
        return observer == nullptr ||
               observer->OnProgress(ProgressEvent{phase, entry, Permille(), done, total});
    }
};

}  // namespace sc
