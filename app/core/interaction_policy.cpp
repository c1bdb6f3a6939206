#include "app/core/interaction_policy.h"

namespace sc::app {

std::optional<Answer> AnswerByPolicy(InteractionPolicy policy, const OperationQuestion& question) {
    switch (policy) {
        case InteractionPolicy::AskUser:
            return std::nullopt;
        case InteractionPolicy::Fail:
            return Answer::Cancel;
        case InteractionPolicy::NeverOverwrite:
            if (question.kind == QuestionKind::Overwrite) return Answer::No;
            break;
        case InteractionPolicy::YesToAll:
            break;
    }
    switch (question.kind) {
        case QuestionKind::Overwrite:
        case QuestionKind::DeleteReadOnly:
            // A read-only file is forced for the rest of the run, offered or not.
            return Answer::YesToAll;
        case QuestionKind::ConfirmDelete:
            return question.offersYesToAll ? Answer::YesToAll : Answer::Yes;
        default:
            return Answer::Yes;
    }
}

Answer Decide(InteractionPolicy policy, const OperationQuestion& question,
              OperationObserver& observer) {
    if (const std::optional<Answer> answer = AnswerByPolicy(policy, question)) return *answer;
    return observer.OnQuestion(question);
}

}  // namespace sc::app
