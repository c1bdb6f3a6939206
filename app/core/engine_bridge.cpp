#include "app/core/engine_bridge.h"

#include <utility>

#include "app/core/display_text.h"

namespace sc::app {

bool EngineBridge::OnProgress(const ProgressEvent& event) {
    switch (event.phase) {
        case ProgressPhase::GeneratingKey:
            phase_ = OperationPhase::GeneratingKey;
            break;
        case ProgressPhase::ProcessingArchive:
            phase_ = OperationPhase::ProcessingArchive;
            break;
        case ProgressPhase::CopyingArchive:
            phase_ = OperationPhase::CopyingArchive;
            break;
        case ProgressPhase::Cancelling:
            phase_ = OperationPhase::Cancelling;
            break;
        case ProgressPhase::Entry:
            if (!event.entry.empty()) {
                phase_ = OperationPhase::Entry;
                entry_ = DisplayText(event.entry);
            }
            break;
    }
    OperationProgress progress;
    progress.phase = phase_;
    if (phase_ == OperationPhase::Entry) progress.entry = entry_;
    progress.permille = event.permille;
    progress.bytesDone = event.bytesDone;
    progress.bytesTotal = event.bytesTotal;
    observer_.OnProgress(progress);
    return !cancel_.Cancelled();
}

OverwriteAnswer EngineBridge::AskOverwrite(const OverwriteQuestion& question) {
    const std::string shown = DisplayText(question.name);
    if (policy_ == InteractionPolicy::Fail && refused_.empty()) refused_ = shown;
    switch (Decide(policy_, {QuestionKind::Overwrite, shown, true}, observer_)) {
        case Answer::Yes:
            return OverwriteAnswer::Yes;
        case Answer::No:
            return OverwriteAnswer::No;
        case Answer::YesToAll:
            return OverwriteAnswer::YesToAll;
        default:
            return OverwriteAnswer::Stop;
    }
}

void EngineBridge::Resume(OperationPhase phase, std::string entry) {
    phase_ = phase;
    entry_ = std::move(entry);
}

void EngineBridge::EndProgress() {
    phase_ = OperationPhase::Started;
    entry_.clear();
    observer_.OnProgressEnd();
}

}  // namespace sc::app
