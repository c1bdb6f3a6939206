#include "app/core/command_line.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/core/app_settings.h"
#include "app/core/app_status.h"
#include "app/core/front_end_texts.h"
#include "engine/fio.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/secure_memory.h"

namespace sc::app {

namespace {

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i])) return false;
    }
    return true;
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// Replaces a secret's text, wiping what it held before.
void AssignSecret(std::string& secret, std::string_view value) {
    SecureZero(secret);
    secret.assign(value);
}

// UTF-8 -> Windows-1252 in place; false (and the text unchanged) when it cannot be held.
bool SecretToAnsi(std::string& secret) {
    std::string ansi;
    ansi.reserve(secret.size());
    const bool ok = sc::codepage::Utf8ToAnsi(secret, ansi);
    if (ok) {
        SecureZero(secret);
        secret.assign(ansi);
    }
    SecureZero(ansi);
    return ok;
}

// The last component of an absolute, normalised path ("" for the root).
std::string_view LastComponent(std::string_view full) {
    const std::size_t slash = full.rfind('/');
    return slash == std::string_view::npos ? full : full.substr(slash + 1);
}

}  // namespace

// ---- command file tokens ---------------------------------------------------------------------

CommandFileTokenizer::~CommandFileTokenizer() {
    SecureZero(token_);
}

void CommandFileTokenizer::Append(char c) {
    if (token_.size() == token_.capacity()) {
        // Grow by hand so that no copy of a (secret) token is freed unwiped.
        std::string bigger;
        bigger.reserve(std::max<std::size_t>(64, token_.capacity() * 2));
        bigger.assign(token_);
        SecureZero(token_.data(), token_.size());
        token_.swap(bigger);
    }
    token_.push_back(c);
}

bool CommandFileTokenizer::Deliver(const Sink& sink) {
    const bool more = sink(token_);
    SecureZero(token_.data(), token_.size());
    token_.clear();
    return more;
}

bool CommandFileTokenizer::Feed(std::string_view bytes, const Sink& sink) {
    if (ended_) return false;
    for (const char c : bytes) {
        switch (state_) {
            case State::Between:
                if (IsBlank(c)) break;
                if (c == '"') {
                    state_ = State::Quoted;
                } else {
                    state_ = State::Plain;
                    Append(c);
                }
                break;
            case State::Plain:
                if (!IsBlank(c)) {
                    Append(c);
                    break;
                }
                state_ = State::Between;
                if (!Deliver(sink)) ended_ = true;
                break;
            case State::Quoted:
                if (c != '"') {
                    Append(c);
                    break;
                }
                state_ = State::Between;
                // "" ends the input as the end of the file does.
                if (token_.empty() || !Deliver(sink)) ended_ = true;
                break;
        }
        if (ended_) return false;
    }
    return true;
}

void CommandFileTokenizer::Finish(const Sink& sink) {
    if (ended_) return;
    if (state_ == State::Plain || (state_ == State::Quoted && !token_.empty())) {
        (void)Deliver(sink);
    }
    state_ = State::Between;
    ended_ = true;
}

// ---- helpers ------------------------------------------------------------------------------

bool QuietPrescan(std::span<const std::string_view> args) {
    for (const std::string_view arg : args) {
        std::size_t i = 0;
        while (i < arg.size()) {
            while (i < arg.size() && IsBlank(arg[i])) ++i;
            const std::size_t start = i;
            while (i < arg.size() && !IsBlank(arg[i])) ++i;
            const std::string_view word = arg.substr(start, i - start);
            if (word.size() >= 2 && word[0] == '-' && Lower(word[1]) == 'q' &&
                (word.size() == 2 || word[2] == '+')) {
                return true;
            }
        }
    }
    return false;
}

std::string NormaliseTarget(std::string_view target, bool selfExtractor) {
    const std::size_t slash = target.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = target.rfind('.');
    const bool hasExtension = dot != std::string_view::npos && dot >= nameStart;
    const std::string_view extension = hasExtension ? target.substr(dot) : std::string_view{};
    const std::string_view stem = hasExtension ? target.substr(0, dot) : target;

    // Self-extractors are programs; ".run" is what Linux users expect of a self-extracting one.
    // The ".exe" of the Windows rule is taken as a wish for the kind, not for the name.
    const std::string_view own = selfExtractor ? ".run" : ".ivc";
    if (EqualsNoCase(extension, own)) return std::string(target);
    for (const std::string_view other : {".ivc", ".exe", ".run"}) {
        if (EqualsNoCase(extension, other)) return std::string(stem) + std::string(own);
    }
    return std::string(target) + std::string(own);
}

void WipePasswordArguments(int argc, char** argv) {
    if (argv == nullptr) return;
    for (int i = 1; i < argc; ++i) {
        char* arg = argv[i];
        if (arg == nullptr || arg[0] != '-') continue;
        const char letter = Lower(arg[1]);
        if (letter != 'p' && letter != 'l') continue;
        SecureZero(arg + 2, std::strlen(arg + 2));
    }
}

std::optional<std::string> TakeEnvironmentSecret(const char* name) {
    char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string secret(value);
    SecureZero(value, std::strlen(value));
    ::unsetenv(name);
    return secret;
}

// ---- the command-line state -----------------------------------------------------------------

CommandLineInfo::CommandLineInfo(ArchiveDocument& doc, const StringTable& texts)
    : document(&doc), texts_(texts) {}

CommandLineInfo::~CommandLineInfo() {
    SecureZero(password);
    SecureZero(historyPassword);
    if (fallbackPassword_) SecureZero(*fallbackPassword_);
    if (fallbackHistoryPassword_) SecureZero(*fallbackHistoryPassword_);
}

void CommandLineInfo::SetFallbackPasswords(std::optional<std::string> pwd,
                                           std::optional<std::string> historyPwd) {
    if (fallbackPassword_) SecureZero(*fallbackPassword_);
    if (fallbackHistoryPassword_) SecureZero(*fallbackHistoryPassword_);
    fallbackPassword_ = std::move(pwd);
    fallbackHistoryPassword_ = std::move(historyPwd);
}

template <class... A>
void CommandLineInfo::SetMessage(int id, const A&... args) {
    message = texts_.Format(id, args...);
    messageId = id;
    errorCode = STATUS_COMMAND_LINE;
}

void CommandLineInfo::SetOwnMessage(int id) {
    message = texts_.Text(id);
    messageId = id;
    errorCode = STATUS_COMMAND_LINE;
}

void CommandLineInfo::ParseArguments(std::span<const std::string_view> args) {
    for (std::size_t i = 0; i < args.size() && !cancelled; ++i) {
        const std::string_view arg = args[i];
        const bool last = i + 1 == args.size();
        if (!arg.empty() && arg[0] == '-') {
            ParseParam(arg.substr(1), true, last);
        } else {
            ParseParam(arg, false, last);
        }
    }
}

void CommandLineInfo::ParseParam(std::string_view param, bool isOption, bool isLast) {
    if (isOption) {
        Option(param);
    } else {
        PlainArgument(param);
    }
    if (isLast && errorCode == 0 && !cancelled) FinalChecks();
}

void CommandLineInfo::PlainArgument(std::string_view param) {
    if (pendingValue_ != nullptr) {
        pendingValue_->assign(param);
        pendingValue_ = nullptr;
        return;
    }
    if (!param.empty() && param[0] == '@') {
        const std::string name(param.substr(1));
        if (commandFileCount < kMaxCommandFileNesting) {
            ++commandFileCount;
            const bool read = ReadCommandFile(name);
            --commandFileCount;
            if (!read) SetMessage(kTextCannotReadCommandFile, name);
        } else {
            SetMessage(kTextNestingTooDeep, static_cast<int>(kMaxCommandFileNesting));
        }
        return;
    }
    // An empty argument (an unset shell variable) would otherwise stand for the current folder.
    if (param.empty()) {
        SetMessage(kTextErrorAccessingFile, param);
        return;
    }
    std::string full = MakeFullPath(param);
    const std::string name(LastComponent(full));
    const Status status = document->AddPath(sourceFiles, name, full, ENTRY_NEW);
    fullPaths.push_back(std::move(full));
    if (status == DTWERR_SC_CANCELLED) {
        cancelled = true;
    } else if (status != 0) {
        SetMessage(kTextErrorAccessingFile, param);
    }
}

void CommandLineInfo::LongOption(std::string_view name) {
    const std::size_t equals = name.find('=');
    const std::string_view word = name.substr(0, equals);
    const auto is = [word](std::string_view w) { return EqualsNoCase(word, w); };
    std::string* value = nullptr;
    if (is("help") && equals == std::string_view::npos) {
        SetMessage(kTextUsage);
    } else if (is("version") && equals == std::string_view::npos) {
        versionRequested = true;
    } else if (is("json") && equals == std::string_view::npos) {
        json = true;
    } else if (is("list")) {
        list = true;
        value = &inspectArchive;
    } else if (is("test")) {
        test = true;
        value = &inspectArchive;
    } else {
        SetMessage(kTextUnknownCommand, "--" + std::string(name));
        return;
    }
    if (value == nullptr) return;
    if (equals != std::string_view::npos) {
        value->assign(name.substr(equals + 1));
    } else {
        pendingValue_ = value;
        pendingOption_ = "--" + std::string(word);
    }
}

void CommandLineInfo::Option(std::string_view param) {
    if (!param.empty() && param[0] == '-') {
        LongOption(param.substr(1));
        return;
    }
    const auto is = [param](std::string_view word) { return EqualsNoCase(param, word); };
    const char letter = param.empty() ? '\0' : Lower(param[0]);
    const std::string_view value = param.empty() ? param : param.substr(1);
    ArchiveDocument& doc = *document;

    if (is("aes128")) {
        doc.SetAlgorithm(Algorithm::kAes128);
    } else if (is("aes256")) {
        doc.SetAlgorithm(Algorithm::kAes256);
    } else if (letter == 'a') {
        encrypt = true;
        if (!value.empty()) targetArchive.assign(value);
        doc.SetCreateNew(false);
    } else if (is("c") || is("c+")) {
        doc.SetCompress(true);
    } else if (is("c-")) {
        doc.SetCompress(false);
    } else if (letter == 'd') {
        decryptArchive.assign(value);
        decrypt = true;
    } else if (letter == 'e') {
        encrypt = true;
        if (!value.empty()) targetArchive.assign(value);
        doc.SetCreateNew(true);
    } else if (is("h") || is("help") || is("?")) {
        SetMessage(kTextUsage);
    } else if (letter == 'l') {
        AssignSecret(historyPassword, value);
        historyPasswordGiven = true;
    } else if (is("m") || is("m+")) {
        mail = true;
    } else if (is("m-")) {
        mail = false;
    } else if (is("n") || is("nogui")) {
        doc.SetNoWindow(true);
    } else if (letter == 'o') {
        targetArchive.assign(value);
        outputFolder.assign(value);
    } else if (letter == 'p') {
        AssignSecret(password, value);
        passwordGiven = true;
    } else if (is("q") || is("q+")) {
        doc.SetQuiet(true);
    } else if (is("q-")) {
        doc.SetQuiet(false);
    } else if (is("shell")) {
        shell = true;
    } else if (is("s") || is("s+")) {
        doc.SetDeleteSourceAfterEncryption(true);
        doc.SetDeleteSourceAfterDecryption(true);
    } else if (is("s-")) {
        doc.SetDeleteSourceAfterEncryption(false);
        doc.SetDeleteSourceAfterDecryption(false);
    } else if (is("t") || is("t+")) {
        doc.SetOverwrite(true);
        doc.SetKeepExisting(false);
        overwriteOption = OverwriteOption::Replace;
    } else if (is("t-")) {
        doc.SetOverwrite(false);
        doc.SetKeepExisting(true);
        overwriteOption = OverwriteOption::Keep;
    } else if (letter == 'w') {
        wipe = true;
        // Files named before the option were gathered as for an archive: gathered again below.
        if (!document->CollectingForWipe()) {
            wipeGatheredLate_ = !fullPaths.empty();
            document->SetCollectingForWipe(true);
        }
    } else if (letter == 'x') {
        encrypt = true;
        if (!value.empty()) targetArchive.assign(value);
        doc.SetSelfExtractor(true);
        doc.SetCreateNew(true);
    } else {
        SetMessage(kTextUnknownCommand, param);
    }
}

void CommandLineInfo::FinalChecks() {
    if (!passwordGiven && fallbackPassword_) AssignSecret(password, *fallbackPassword_);
    if (!historyPasswordGiven && fallbackHistoryPassword_) {
        AssignSecret(historyPassword, *fallbackHistoryPassword_);
    }

    const ArchiveDocument& doc = *document;
    const int operations =
        (encrypt ? 1 : 0) + (decrypt ? 1 : 0) + (wipe ? 1 : 0) + (list ? 1 : 0) + (test ? 1 : 0);
    if (pendingValue_ != nullptr) {
        SetMessage(kTextOptionNeedsArchive, pendingOption_);
    } else if ((list || test) && inspectArchive.empty()) {
        SetMessage(kTextOptionNeedsArchive, list ? "--list" : "--test");
    } else if (versionRequested) {
        return;  // nothing else is looked at
    } else if (doc.NoWindow() && password.empty() && !wipe) {
        // Secure deletion needs no password; -n alone keeps its old rule.
        SetMessage(kTextPasswordRequired);
    } else if (encrypt && decrypt) {
        SetMessage(kTextEncryptAndDecrypt);
    } else if (operations > 1 && (list || test)) {
        SetMessage(kTextOneOperation);
    } else if (doc.SelfExtractor() && !doc.CreateNew()) {
        SetMessage(kTextAddToSelfExtractor);
    } else if (encrypt && sourceFiles.empty()) {
        SetMessage(kTextNoSourceFiles);
    } else if (decrypt && decryptArchive.empty()) {
        SetMessage(kTextNoArchiveName);
    } else if (wipe && (encrypt || decrypt)) {
        SetMessage(kTextWipeWithOperation);
    } else if (!SecretToAnsi(password)) {
        SetOwnMessage(kTextPasswordNotAnsi);
    } else if (!SecretToAnsi(historyPassword)) {
        SetOwnMessage(kTextHistoryPasswordNotAnsi);
    }
    if (errorCode != 0) return;

    if (encrypt && !targetArchive.empty()) {
        targetArchive = NormaliseTarget(targetArchive, doc.SelfExtractor());
    }
    if (wipe && wipeGatheredLate_) {
        sourceFiles.clear();
        document->SetCollectingForWipe(true);
        for (const std::string& full : fullPaths) {
            const Status status =
                document->AddPath(sourceFiles, LastComponent(full), full, ENTRY_NEW);
            if (status == DTWERR_SC_CANCELLED) {
                cancelled = true;
                return;
            }
        }
    }
}

bool CommandLineInfo::ReadCommandFile(const std::string& name) {
    fio::File file;
    if (file.Open(name.c_str(), fio::FIO_READ, fio::FIO_DENY_NONE) != 0) return false;

    const CommandFileTokenizer::Sink sink = [this](std::string_view token) {
        if (errorCode != 0 || cancelled) return false;
        if (!token.empty() && token[0] == '-') {
            ParseParam(token.substr(1), true, false);
        } else {
            ParseParam(token, false, false);
        }
        return errorCode == 0 && !cancelled;
    };

    CommandFileTokenizer tokenizer;
    SecureBuffer chunk(kCommandFileChunkSize);
    bool more = true;
    while (more) {
        std::uint32_t read = 0;
        if (file.Read(chunk.span(), &read) != 0 || read == 0) break;
        more = tokenizer.Feed(std::string_view(reinterpret_cast<const char*>(chunk.data()), read),
                              sink);
    }
    if (more) tokenizer.Finish(sink);
    (void)file.Close();

    // The shell extension hands its selection over in a file the program is to remove.
    if (shell) (void)fio::Delete(name.c_str());
    return true;
}

}  // namespace sc::app
