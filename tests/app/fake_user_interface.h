#pragma once
// A UserInterface for tests: records every call and answers from a script.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/user_interface.h"

namespace sc::app::testing {

class FakeUserInterface : public UserInterface {
  public:
    enum class Kind {
        Message,
        Ask,
        Overwrite,
        SecureDelete,
        Progress,
        CloseProgress,
        Delay,
        Dialog,  // an input dialog or chooser; `text` names it (see the scripts below)
    };
    struct Call {
        Kind kind;
        std::string text;     // message, question, name, or the secure-delete line
        bool option = false;  // yes/no/cancel, or Yes to All offered
        Icon icon = Icon::Information;
        int permille = 0;
    };

    // Answers of Ask, AskOverwrite and AskSecureDelete in order; Yes when the script is empty.
    std::deque<Answer> answers;
    // Progress answers "cancel" from this call on (1-based); 0: never.
    int cancelAtProgress = 0;
    std::vector<Call> calls;

    // Scripts of the input dialogs and choosers; each records a Dialog call named as given.
    // Unset: the user cancels. "open-password": each entry is the password typed, or nothing
    // for Cancel.
    std::deque<std::optional<std::string>> openPasswords;
    std::function<bool(DecryptRequest&)> decrypt;        // "decrypt"
    std::function<bool(DecryptRequest&)> decryptTarget;  // "decrypt-target"
    std::function<bool(SaveRequest&)> saveEncrypted;     // "save"
    bool algorithmNotice = false;                        // "notice": Continue
    std::optional<std::string> openArchivePath;          // "open-path"
    std::optional<std::vector<std::string>> addFiles;    // "add-files"
    std::optional<std::string> addFolder;                // "add-folder"
    // The Save Encrypted dialogs as they were filled in on entry.
    std::vector<SaveRequest> saveDialogs;

    std::vector<Call> Of(Kind kind) const {
        std::vector<Call> out;
        for (const Call& c : calls) {
            if (c.kind == kind) out.push_back(c);
        }
        return out;
    }

    void ShowMessage(std::string_view text, Icon icon) override {
        calls.push_back({Kind::Message, std::string(text), false, icon});
    }
    Answer Ask(std::string_view text, bool yesNoCancel) override {
        calls.push_back({Kind::Ask, std::string(text), yesNoCancel});
        return Next();
    }
    Answer AskOverwrite(std::string_view name) override {
        calls.push_back({Kind::Overwrite, std::string(name)});
        return Next();
    }
    Answer AskSecureDelete(std::string_view, std::string_view, std::string_view line,
                           std::string_view, bool showYesToAll) override {
        calls.push_back({Kind::SecureDelete, std::string(line), showYesToAll});
        return Next();
    }
    bool Progress(const ProgressReport& report) override {
        calls.push_back({Kind::Progress, std::string(report.action), false, Icon::Information,
                         report.permille});
        ++progressCalls_;
        return cancelAtProgress == 0 || progressCalls_ < cancelAtProgress;
    }
    void CloseProgress() override { calls.push_back({Kind::CloseProgress, {}}); }
    void DelayWait(int seconds, std::string_view text) override {
        calls.push_back({Kind::Delay, std::string(text), false, Icon::Information, seconds});
    }
    void BeginWait() override {}
    void EndWait() override {}
    bool AskOpenPassword(std::string_view archive, std::string& password) override {
        Record("open-password", archive);
        if (openPasswords.empty() || !openPasswords.front()) {
            if (!openPasswords.empty()) openPasswords.pop_front();
            return false;
        }
        password = *openPasswords.front();
        openPasswords.pop_front();
        return true;
    }
    bool AskDecrypt(std::string_view archive, DecryptRequest& request) override {
        Record("decrypt", archive);
        return decrypt && decrypt(request);
    }
    bool AskDecryptTarget(std::string_view archive, DecryptRequest& request) override {
        Record("decrypt-target", archive);
        return decryptTarget && decryptTarget(request);
    }
    bool AskSaveEncrypted(SaveRequest& request) override {
        Record("save", request.target);
        saveDialogs.push_back(request);
        return saveEncrypted && saveEncrypted(request);
    }
    bool AskAlgorithmNotice() override {
        Record("notice", {});
        return algorithmNotice;
    }
    bool AskOpenArchivePath(std::string& path) override {
        Record("open-path", {});
        if (!openArchivePath) return false;
        path = *openArchivePath;
        return true;
    }
    bool AskAddFiles(std::vector<std::string>& paths) override {
        Record("add-files", {});
        if (!addFiles) return false;
        paths = *addFiles;
        return true;
    }
    bool AskAddFolder(std::string& folder) override {
        Record("add-folder", {});
        if (!addFolder) return false;
        folder = *addFolder;
        return true;
    }
    // The names of the dialogs shown, in order.
    std::vector<std::string> Dialogs() const {
        std::vector<std::string> out;
        for (const Call& c : calls) {
            if (c.kind == Kind::Dialog) out.push_back(c.text);
        }
        return out;
    }
    bool AskHistoryPassword(HistoryPasswordRequest&) override { return false; }
    bool AskNewHistoryPassword(HistoryPasswordRequest&) override { return false; }

  private:
    void Record(const char* dialog, std::string_view) { calls.push_back({Kind::Dialog, dialog}); }
    Answer Next() {
        if (answers.empty()) return Answer::Yes;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    int progressCalls_ = 0;
};

}  // namespace sc::app::testing
