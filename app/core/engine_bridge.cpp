#include "app/core/engine_bridge.h"

#include <utility>

#include "app/core/display_text.h"
#include "app/core/string_table.h"
#include "engine/callbacks.h"

namespace sc::app {

int EngineBridge::Progress(const char* text, int permille, void* context) {
    auto* self = static_cast<EngineBridge*>(context);
    if (self == nullptr) return 1;
    return self->OnProgress(text != nullptr ? text : "", permille) ? 1 : 0;
}

int EngineBridge::Question(int kind, void* context, const char* name) {
    auto* self = static_cast<EngineBridge*>(context);
    if (self == nullptr) return kAnswerYes;
    return self->OnQuestion(kind, name != nullptr ? name : "");
}

bool EngineBridge::OnProgress(std::string_view text, int permille) {
    if (text == kProgressGeneratingKey) {
        phase_ = OperationPhase::GeneratingKey;
    } else if (text == kProgressProcessingArchive) {
        phase_ = OperationPhase::ProcessingArchive;
    } else if (text == kProgressCancel) {
        phase_ = OperationPhase::Cancelling;
    } else if (text == kProgressCopyingArchive) {
        phase_ = OperationPhase::CopyingArchive;
    } else if (!text.empty()) {
        phase_ = OperationPhase::Entry;
        entry_ = DisplayText(text);
    }
    OperationProgress progress;
    progress.phase = phase_;
    if (phase_ == OperationPhase::Entry) progress.entry = entry_;
    progress.permille = permille;
    observer_.OnProgress(progress);
    return !cancel_.Cancelled();
}

int EngineBridge::OnQuestion(int kind, std::string_view name) {
    if (kind != kQuestionExists) {
        const FormatArg args[] = {FormatArg(kind)};
        observer_.OnMessage(FormatText(kUnknownFeedbackId, args), Icon::Exclamation);
        return kAnswerNo;
    }
    const std::string shown = DisplayText(name);
    const OperationQuestion question{QuestionKind::Overwrite, shown, true};
    if (policy_ == InteractionPolicy::Fail && refused_.empty()) refused_ = shown;
    switch (Decide(policy_, question, observer_)) {
        case Answer::Yes:
            return kAnswerYes;
        case Answer::No:
            return kAnswerNo;
        case Answer::YesToAll:
            return kAnswerYesToAll;
        default:
            return kAnswerStop;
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
