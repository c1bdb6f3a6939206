#pragma once
// The OperationObserver of a front end that runs the work on the thread of its UserInterface
// (the command line): progress becomes the progress window's two lines, questions the matching
// dialogs, in the wording the program always used.
#include "app/core/cancellation_token.h"
#include "app/core/operation_observer.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"

namespace sc::app {

// Texts of the secure-delete questions and progress.
inline constexpr int kTextSecureDeleteCaption = 61316;
inline constexpr int kTextSecureDeleteGroup = 61317;
inline constexpr int kTextSecureDeleteFile = 61318;  // "File: %s"
inline constexpr int kTextSecureDeleteQuestion = 61319;
inline constexpr int kTextSecureDeleteReadOnly = 61327;  // the read-only line
inline constexpr int kTextContinueQuestion = 61293;
inline constexpr int kTextReadOnlyArchive = 61326;
inline constexpr int kTextSecurelyDeleting = 61275;  // "Securely deleting '%s'."

class UserInterfaceObserver final : public OperationObserver {
  public:
    // Cancel in the progress window sets `cancel` (when given).
    UserInterfaceObserver(UserInterface& ui, const StringTable& texts,
                          CancellationToken* cancel = nullptr)
        : ui_(ui), texts_(texts), cancel_(cancel) {}

    void OnProgress(const OperationProgress& progress) override;
    void OnProgressEnd() override { ui_.CloseProgress(); }
    Answer OnQuestion(const OperationQuestion& question) override;
    void OnMessage(std::string_view text, Icon icon) override { ui_.ShowMessage(text, icon); }
    void OnDelayWait(int seconds, std::string_view text) override { ui_.DelayWait(seconds, text); }

  private:
    UserInterface& ui_;
    const StringTable& texts_;
    CancellationToken* cancel_;
};

}  // namespace sc::app
