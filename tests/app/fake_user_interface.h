#pragma once
// A UserInterface for tests: records every call and answers from a script.
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/user_interface.h"

namespace sc::app::testing {

class FakeUserInterface : public UserInterface {
  public:
    enum class Kind { Message, Ask, Overwrite, SecureDelete, Progress, CloseProgress, Delay };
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
    bool AskOpenPassword(std::string_view, std::string&) override { return false; }
    bool AskDecrypt(std::string_view, DecryptRequest&) override { return false; }
    bool AskDecryptTarget(std::string_view, DecryptRequest&) override { return false; }
    bool AskSaveEncrypted(SaveRequest&) override { return false; }
    bool AskAlgorithmNotice() override { return false; }
    bool AskHistoryPassword(HistoryPasswordRequest&) override { return false; }
    bool AskNewHistoryPassword(HistoryPasswordRequest&) override { return false; }

  private:
    Answer Next() {
        if (answers.empty()) return Answer::Yes;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    int progressCalls_ = 0;
};

}  // namespace sc::app::testing
