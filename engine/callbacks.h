#pragma once
// How engine operations talk back to their caller: a progress callback (text + per mille,
// answer 0 = cancel) and a question callback (an entry or target of this name exists).
// Both may be absent: no progress callback never cancels, no question callback means yes.
#include <cstdint>

namespace sc {

// `text` is one of the markers below, an entry name or path (work on it starts), or an empty
// text (progress within the current entry). Returns 0 to ask for cancellation.
using ProgressCallback = int (*)(const char* text, int permille, void* context);

// `kind` is always kQuestionExists. Answers: kAnswerYes, kAnswerNo, kAnswerStop, kAnswerYesToAll.
using QuestionCallback = int (*)(int kind, void* context, const char* name);

// Progress markers. "$CopyingArchive" has no closing dollar sign: callers match it exactly.
inline constexpr char kProgressGeneratingKey[] = "$GeneratingKey$";
inline constexpr char kProgressProcessingArchive[] = "$ProcessingArchive$";
inline constexpr char kProgressCopyingArchive[] = "$CopyingArchive";
// A cancellation has been accepted but the current step must finish; the answer is ignored.
inline constexpr char kProgressCancel[] = "$Cancel$";

inline constexpr int kQuestionExists = 1;

inline constexpr int kAnswerYes = 0;
inline constexpr int kAnswerNo = 1;
inline constexpr int kAnswerStop = 2;
inline constexpr int kAnswerYesToAll = 3;

// done * 1000 / total in floating point, cut towards zero. A total of 0 counts as 1.
[[nodiscard]] inline int ProgressPermille(std::uint64_t done, std::uint64_t total) noexcept {
    if (total == 0) total = 1;
    return static_cast<int>(static_cast<double>(done) * 1000.0 / static_cast<double>(total));
}

// Calls the progress callback if present; true means "go on".
[[nodiscard]] inline bool ReportProgress(ProgressCallback progress, void* context, const char* text,
                                         int permille) {
    return progress == nullptr || progress(text, permille, context) != 0;
}

// The done/total pair of one operation together with its progress callback.
struct ProgressCounter {
    ProgressCallback callback = nullptr;
    void* context = nullptr;
    std::uint64_t done = 0;
    std::uint64_t total = 1;

    [[nodiscard]] int Permille() const noexcept { return ProgressPermille(done, total); }
    // True means "go on".
    [[nodiscard]] bool Report(const char* text) const {
        return ReportProgress(callback, context, text, Permille());
    }
};

// Asks the question callback if present; an absent callback answers yes.
[[nodiscard]] inline int AskExists(QuestionCallback question, void* context, const char* name) {
    return question == nullptr ? kAnswerYes : question(kQuestionExists, context, name);
}

}  // namespace sc
