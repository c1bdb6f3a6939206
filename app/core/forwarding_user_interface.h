#pragma once
// A UserInterface that hands every call to another one, which can be exchanged while the program
// runs. The program gives it to the core at start-up around the terminal's user interface; a
// windowed front end points it at its own dialogs while its window lives, so that the document
// and the controller, built before any window exists, ask through the window.
//
// Exchanging the target is not synchronised: it happens on the thread that uses the interface,
// between operations.
#include <string>
#include <string_view>
#include <vector>

#include "app/core/user_interface.h"

namespace sc::app {

class ForwardingUserInterface final : public UserInterface {
  public:
    explicit ForwardingUserInterface(UserInterface& fallback) : fallback_(fallback) {}
    ForwardingUserInterface(const ForwardingUserInterface&) = delete;
    ForwardingUserInterface& operator=(const ForwardingUserInterface&) = delete;

    // nullptr: the fallback again.
    void SetTarget(UserInterface* target) { target_ = target; }
    [[nodiscard]] UserInterface& Target() const {
        return target_ != nullptr ? *target_ : fallback_;
    }

    void ShowMessage(std::string_view text, Icon icon) override {
        Target().ShowMessage(text, icon);
    }
    Answer Ask(std::string_view text, bool yesNoCancel) override {
        return Target().Ask(text, yesNoCancel);
    }
    Answer AskOverwrite(std::string_view name) override { return Target().AskOverwrite(name); }
    Answer AskSecureDelete(std::string_view caption, std::string_view groupTitle,
                           std::string_view line, std::string_view question,
                           bool showYesToAll) override {
        return Target().AskSecureDelete(caption, groupTitle, line, question, showYesToAll);
    }
    bool Progress(const ProgressReport& report) override { return Target().Progress(report); }
    void CloseProgress() override { Target().CloseProgress(); }
    void OperationEnded(OperationOutcome outcome) override { Target().OperationEnded(outcome); }
    void DelayWait(int seconds, std::string_view text) override {
        Target().DelayWait(seconds, text);
    }
    void BeginWait() override { Target().BeginWait(); }
    void EndWait() override { Target().EndWait(); }
    bool AskOpenPassword(std::string_view archive, std::string& password) override {
        return Target().AskOpenPassword(archive, password);
    }
    bool AskDecrypt(std::string_view archive, DecryptRequest& request) override {
        return Target().AskDecrypt(archive, request);
    }
    bool AskDecryptTarget(std::string_view archive, DecryptRequest& request) override {
        return Target().AskDecryptTarget(archive, request);
    }
    bool AskSaveEncrypted(SaveRequest& request) override {
        return Target().AskSaveEncrypted(request);
    }
    bool AskAlgorithmNotice() override { return Target().AskAlgorithmNotice(); }
    bool AskHistoryPassword(HistoryPasswordRequest& request) override {
        return Target().AskHistoryPassword(request);
    }
    bool AskNewHistoryPassword(HistoryPasswordRequest& request) override {
        return Target().AskNewHistoryPassword(request);
    }
    bool AskOpenArchivePath(std::string& path) override {
        return Target().AskOpenArchivePath(path);
    }
    bool AskAddFiles(std::vector<std::string>& paths) override {
        return Target().AskAddFiles(paths);
    }
    bool AskAddFolder(std::string& folder) override { return Target().AskAddFolder(folder); }

  private:
    UserInterface& fallback_;
    UserInterface* target_ = nullptr;
};

}  // namespace sc::app
