#pragma once
// How the questions of an operation are answered. A front end chooses the policy when it
// prepares an operation: the windowed program asks its user, the command line without a window
// answers yes to everything, an automation caller may forbid overwriting or any question at all.
#include <optional>

#include "app/core/operation_observer.h"
#include "app/core/user_interface.h"

namespace sc::app {

enum class InteractionPolicy {
    AskUser,         // every question reaches the user (OperationObserver::OnQuestion)
    YesToAll,        // Yes, or Yes to All where offered; a read-only file is deleted anyway
    NeverOverwrite,  // as YesToAll, but an existing file or entry is kept (answer No)
    Fail,            // no question is answered: the operation stops (see AnswerByPolicy)
};

// Whether questions reach the user. Only then are the dialogs of the interaction step shown and
// may a failure ask whether to go on; otherwise the failure is reported as a message.
[[nodiscard]] constexpr bool AsksUser(InteractionPolicy policy) noexcept {
    return policy == InteractionPolicy::AskUser;
}

// The answer `policy` gives without asking anybody; nothing under AskUser. Under Fail the answer
// is Cancel: an overwrite question then ends the operation with DTWERR_SC_EXISTS (the name as
// status argument), any other question as a cancellation.
[[nodiscard]] std::optional<Answer> AnswerByPolicy(InteractionPolicy policy,
                                                   const OperationQuestion& question);

// The policy's answer, or the observer's when the policy leaves it to the user.
[[nodiscard]] Answer Decide(InteractionPolicy policy, const OperationQuestion& question,
                            OperationObserver& observer);

}  // namespace sc::app
