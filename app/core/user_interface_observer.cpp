#include "app/core/user_interface_observer.h"

#include <string>

#include "app/core/controller.h"
#include "app/core/display_text.h"
#include "app/core/extra_texts.h"

namespace sc::app {

void UserInterfaceObserver::OnProgress(const OperationProgress& progress) {
    ProgressReport report;
    std::string action;
    switch (progress.phase) {
        case OperationPhase::Started:
            break;
        case OperationPhase::GeneratingKey:
            action = texts_.Text(kTextGeneratingKey);
            break;
        case OperationPhase::ProcessingArchive:
            action = texts_.Text(kTextProcessingArchive);
            break;
        case OperationPhase::Entry:
            action = texts_.Format(kTextProgressFile, DisplayText(progress.entry));
            report.file = progress.entry;
            break;
        case OperationPhase::Cancelling:
            action = texts_.Text(kTextCancelling);
            report.cancelEnabled = false;
            break;
        case OperationPhase::CopyingArchive:
            action = texts_.Text(kTextCopyingFile);
            report.cancelEnabled = false;
            report.showNow = true;
            break;
        case OperationPhase::Wiping:
            // The whole sentence stands where a file name stands otherwise.
            action = texts_.Format(
                kTextProgressFile,
                DisplayText(texts_.Format(kTextSecurelyDeleting, std::string(progress.entry))));
            break;
    }
    const std::string overall = texts_.Format(kTextOverallProgress, progress.permille / 10);
    report.action = action;
    report.overall = overall;
    report.permille = progress.permille;
    report.bytesDone = progress.bytesDone;
    report.bytesTotal = progress.bytesTotal;
    if (!ui_.Progress(report) && cancel_ != nullptr) cancel_->Cancel();
}

Answer UserInterfaceObserver::OnQuestion(const OperationQuestion& question) {
    const std::string subject(question.subject);
    const auto askSecureDelete = [&](int line) {
        return ui_.AskSecureDelete(texts_.Text(kTextSecureDeleteCaption),
                                   texts_.Text(kTextSecureDeleteGroup),
                                   texts_.Format(line, subject),
                                   texts_.Text(kTextSecureDeleteQuestion), question.offersYesToAll);
    };
    switch (question.kind) {
        case QuestionKind::Overwrite:
            return ui_.AskOverwrite(question.subject);
        case QuestionKind::ConfirmDelete:
            return askSecureDelete(kTextSecureDeleteFile);
        case QuestionKind::DeleteReadOnly:
            return askSecureDelete(kTextSecureDeleteReadOnly);
        case QuestionKind::DeleteReadOnlyArchive:
            return ui_.Ask(texts_.Format(kTextReadOnlyArchive, subject), false);
        case QuestionKind::GoOnAfterFailure:
            return ui_.Ask(texts_.Format(kTextContinueQuestion, subject), true);
        case QuestionKind::GoOnWithChangedSource:
            return ui_.Ask(ExtraText(texts_, kTextSourceChanged, subject), true);
        case QuestionKind::GoOnPastLink:
            return ui_.Ask(ExtraText(texts_, kTextThroughLink, subject), true);
        case QuestionKind::Confirm:
            break;
    }
    return ui_.Ask(question.subject, false);
}

}  // namespace sc::app
