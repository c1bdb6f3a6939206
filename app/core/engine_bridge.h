#pragma once
// Connects one engine call to the OperationObserver of the operation it belongs to: the engine's
// progress events become the operation's progress, its overwrite questions are answered by the
// interaction policy (or the observer, when the policy leaves them to the user), and the
// cancellation token is handed back to the engine at every progress event. Internal to the
// application core.
#include <string>

#include "app/core/cancellation_token.h"
#include "app/core/interaction_policy.h"
#include "app/core/operation_observer.h"
#include "engine/engine_observer.h"

namespace sc::app {

class EngineBridge final : public EngineObserver {
  public:
    EngineBridge(OperationObserver& observer, InteractionPolicy policy,
                 const CancellationToken& cancel)
        : observer_(observer), policy_(policy), cancel_(cancel) {}
    EngineBridge(const EngineBridge&) = delete;
    EngineBridge& operator=(const EngineBridge&) = delete;

    // False once the token is set. An Entry event without a name continues the step reported
    // last; entry names reach the observer as UTF-8.
    bool OnProgress(const ProgressEvent& event) override;
    OverwriteAnswer AskOverwrite(const OverwriteQuestion& question) override;

    // The step reported last; Resume continues from a step reported through another bridge.
    [[nodiscard]] OperationPhase Phase() const { return phase_; }
    [[nodiscard]] const std::string& Entry() const { return entry_; }
    void Resume(OperationPhase phase, std::string entry);
    // Ends the progress display; the next event starts with nothing named.
    void EndProgress();

    // The name of the existing file or entry whose overwrite question met the Fail policy;
    // empty when none did.
    [[nodiscard]] const std::string& RefusedByPolicy() const { return refused_; }

  private:
    OperationObserver& observer_;
    InteractionPolicy policy_;
    const CancellationToken& cancel_;
    OperationPhase phase_ = OperationPhase::Started;
    std::string entry_;
    std::string refused_;
};

}  // namespace sc::app
