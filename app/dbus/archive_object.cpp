#include "app/dbus/archive_object.h"

#include <cstdio>
#include <utility>

#include "app/core/app_status.h"
#include "app/core/command_line.h"
#include "app/core/extra_texts.h"
#include "app/core/front_end_texts.h"
#include "app/core/status_text.h"
#include "app/core/user_interface_observer.h"
#include "engine/entry_name.h"
#include "engine/password_delay.h"
#include "platform/codepage.h"
#include "platform/path.h"
#include "platform/secure_memory.h"

namespace sc::dbus {

namespace {

constexpr int kTextPasswordMissing = 141;
constexpr int kTextCancelledByUser = 61307;
constexpr int kTextPasswordType = 61304;
constexpr int kTextHistoryPasswordType = 61305;
constexpr int kTextFilesType = 61306;

// Wipes a secret when the scope ends.
class SecretGuard {
  public:
    explicit SecretGuard(std::string& secret) : secret_(secret) {}
    SecretGuard(const SecretGuard&) = delete;
    SecretGuard& operator=(const SecretGuard&) = delete;
    ~SecretGuard() { SecureZero(secret_); }

  private:
    std::string& secret_;
};

std::string_view LastComponent(std::string_view full) {
    const std::size_t slash = full.rfind('/');
    return slash == std::string_view::npos ? full : full.substr(slash + 1);
}

}  // namespace

// When nobody is asked: questions are answered No (the document then stops at a source it cannot
// read, which the call reports), messages go to the service's standard error, where the journal
// keeps them. Dialogs are never shown.
class ArchiveObject::Silent final : public app::UserInterface {
  public:
    void ShowMessage(std::string_view text, app::Icon /*icon*/) override {
        std::fprintf(stderr, "sealcase -Automation: %.*s\n", static_cast<int>(text.size()),
                     text.data());
    }
    app::Answer Ask(std::string_view /*text*/, bool /*yesNoCancel*/) override {
        return app::Answer::Cancel;
    }
    app::Answer AskOverwrite(std::string_view /*name*/) override { return app::Answer::YesToAll; }
    app::Answer AskSecureDelete(std::string_view, std::string_view, std::string_view,
                                std::string_view, bool showYesToAll) override {
        return showYesToAll ? app::Answer::YesToAll : app::Answer::Yes;
    }
    bool Progress(const app::ProgressReport& /*report*/) override { return true; }
    void CloseProgress() override {}
    void DelayWait(int seconds, std::string_view text) override {
        DelayWaitHeadless(seconds, text);
    }
    void BeginWait() override {}
    void EndWait() override {}
    bool AskOpenPassword(std::string_view, std::string&) override { return false; }
    bool AskDecrypt(std::string_view, app::DecryptRequest&) override { return false; }
    bool AskDecryptTarget(std::string_view, app::DecryptRequest&) override { return false; }
    bool AskSaveEncrypted(app::SaveRequest&) override { return false; }
    bool AskAlgorithmNotice() override { return true; }
    bool AskHistoryPassword(app::HistoryPasswordRequest&) override { return false; }
    bool AskNewHistoryPassword(app::HistoryPasswordRequest&) override { return false; }
};

// The work of a call that may ask: progress goes to the client and to the progress window,
// questions, messages and the wrong-password wait to the dialogs.
class ArchiveObject::Shown final : public app::OperationObserver {
  public:
    Shown(app::OperationObserver& client, app::UserInterface& dialogs,
          const app::StringTable& texts, app::CancellationToken& cancel)
        : client_(client), dialogs_(dialogs, texts, &cancel) {}
    void OnProgress(const app::OperationProgress& progress) override {
        client_.OnProgress(progress);
        dialogs_.OnProgress(progress);
    }
    void OnProgressEnd() override {
        client_.OnProgressEnd();
        dialogs_.OnProgressEnd();
    }
    app::Answer OnQuestion(const app::OperationQuestion& question) override {
        return dialogs_.OnQuestion(question);
    }
    void OnMessage(std::string_view text, app::Icon icon) override {
        dialogs_.OnMessage(text, icon);
    }
    void OnDelayWait(int seconds, std::string_view text) override {
        dialogs_.OnDelayWait(seconds, text);
    }

  private:
    app::OperationObserver& client_;
    app::UserInterfaceObserver dialogs_;
};

ArgumentValue::~ArgumentValue() {
    // The whole buffer: a string moved away from leaves its short text behind.
    SecureZero(text.data(), text.capacity());
}

ArgumentValue ArgumentValue::MakeString(std::string_view text) {
    ArgumentValue v;
    v.kind = Kind::String;
    v.text.assign(text);
    return v;
}

ArgumentValue ArgumentValue::MakeList(std::vector<ArgumentValue> items) {
    ArgumentValue v;
    v.kind = items.empty() ? Kind::Missing : Kind::List;
    v.items = std::move(items);
    return v;
}

ArgumentValue ArgumentValue::MakeOther() {
    ArgumentValue v;
    v.kind = Kind::Other;
    return v;
}

std::optional<Property> PropertyByName(std::string_view name) {
    for (const PropertyName& p : kPropertyNames) {
        if (name == p.name) return p.property;
    }
    return std::nullopt;
}

PropertyKind KindOf(Property property) {
    switch (property) {
        case Property::DecryptFolder:
        case Property::EncryptFolder:
        case Property::PasswordLogComment:
            return PropertyKind::Text;
        case Property::EncryptAlgorithm:
            return PropertyKind::Algorithm;
        default:
            return PropertyKind::Boolean;
    }
}

ArchiveObject::ArchiveObject(const app::StringTable& texts, const app::AppSettings& settings,
                             app::ControllerServices services,
                             std::unique_ptr<app::UserInterface> dialogs)
    : texts_(texts),
      settings_(settings),
      silent_(std::make_unique<Silent>()),
      dialogs_(std::move(dialogs)),
      ui_(*silent_),
      document_(ui_, texts_),
      controller_(ui_, texts_, settings_, document_, std::move(services)) {
    document_.ApplySettings(settings_);
    // Until a call that may ask: the document leaves out what it cannot take, the controller
    // answers every question of the work by the policy.
    document_.SetNoWindow(true);
    controller_.SetInteractionPolicy(app::InteractionPolicy::YesToAll);
    options_.compress = document_.Compress();
    options_.decryptDeleteSource = document_.DeleteSourceAfterDecryption();
    options_.encryptDeleteSource = document_.DeleteSourceAfterEncryption();
    options_.passwordLog = document_.RecordInHistory();
    options_.algorithm = document_.Algorithm();
}

ArchiveObject::~ArchiveObject() = default;

PropertyValue ArchiveObject::Get(Property property) const {
    const std::lock_guard lock(mutex_);
    const Options& o = options_;
    switch (property) {
        case Property::CompressData:
            return o.compress;
        case Property::DecryptDeleteSource:
            return o.decryptDeleteSource;
        case Property::DecryptFolder:
            return o.decryptFolder;
        case Property::EncryptDeleteSource:
            return o.encryptDeleteSource;
        case Property::EncryptFolder:
            return o.encryptFolder;
        case Property::NoGUI:
            return o.noGui;
        case Property::SendMail:
            return o.sendMail;
        case Property::PasswordLogEnabled:
            return o.passwordLog;
        case Property::PasswordLogComment:
            return o.passwordLogComment;
        case Property::EncryptAlgorithm:
            return std::int64_t{o.algorithm == Algorithm::kAes128 ? 1 : 2};
    }
    return false;
}

bool ArchiveObject::Set(Property property, const PropertyValue& value) {
    const bool* flag = std::get_if<bool>(&value);
    const std::int64_t* number = std::get_if<std::int64_t>(&value);
    const std::string* text = std::get_if<std::string>(&value);
    const std::lock_guard lock(mutex_);
    Options& o = options_;
    switch (KindOf(property)) {
        case PropertyKind::Text: {
            if (text == nullptr) return false;
            std::string& target = property == Property::DecryptFolder   ? o.decryptFolder
                                  : property == Property::EncryptFolder ? o.encryptFolder
                                                                        : o.passwordLogComment;
            target = *text;
            return true;
        }
        case PropertyKind::Algorithm: {
            if (text != nullptr) return false;
            // True counts as 1; 1 selects AES-128, every other value AES-256.
            const std::int64_t n = flag != nullptr ? (*flag ? 1 : 0) : *number;
            o.algorithm = n == 1 ? Algorithm::kAes128 : Algorithm::kAes256;
            return true;
        }
        case PropertyKind::Boolean: {
            if (text != nullptr) return false;
            const bool on = flag != nullptr ? *flag : *number != 0;
            switch (property) {
                case Property::CompressData:
                    o.compress = on;
                    break;
                case Property::DecryptDeleteSource:
                    o.decryptDeleteSource = on;
                    break;
                case Property::EncryptDeleteSource:
                    o.encryptDeleteSource = on;
                    break;
                case Property::NoGUI:
                    o.noGui = on;
                    break;
                case Property::SendMail:
                    o.sendMail = on;
                    break;
                default:
                    o.passwordLog = on;
                    break;
            }
            return true;
        }
    }
    return false;
}

std::string ArchiveObject::ErrorText() const {
    const std::lock_guard lock(mutex_);
    return errorText_;
}

bool ArchiveObject::FailText(std::string text) {
    const std::lock_guard lock(mutex_);
    errorText_ = std::move(text);
    return false;
}

bool ArchiveObject::Fail(int textId) {
    return FailText(texts_.Text(textId));
}

bool ArchiveObject::FailStatus(Status status) {
    if (status == DTWERR_SC_CANCELLED) return Fail(kTextCancelledByUser);
    return FailText(app::StatusMessage(texts_, status, controller_.StatusArgument()));
}

bool ArchiveObject::CollectFiles(const ArgumentValue& files, ArchiveEntryMap& map, Collect mode) {
    switch (files.kind) {
        case ArgumentValue::Kind::Missing:
            return true;
        case ArgumentValue::Kind::Other:
            return Fail(kTextFilesType);
        case ArgumentValue::Kind::List:
            for (const ArgumentValue& item : files.items) {
                if (!CollectFiles(item, map, mode)) return false;
            }
            return true;
        case ArgumentValue::Kind::String:
            break;
    }
    const std::string& given = files.text;
    if (given.empty()) return FailText(texts_.Format(app::kTextErrorAccessingFile, given));
    if (mode == Collect::Add) {
        // The same checks as a file named on the command line.
        const std::string full = MakeFullPath(given);
        const std::string name(LastComponent(full));
        const Status status = document_.AddPath(map, name, full, ENTRY_NEW);
        if (status == DTWERR_SC_CANCELLED) {
            return FailText(texts_.Format(app::kTextErrorAccessingFile, given));
        }
        return status == 0 || FailStatus(status);
    }
    // Removal and selection name entries of the archive, written as relative paths.
    std::string name;
    if (EntryNameFromPath(given, name) != 0) name = given;
    ArchiveEntry entry;
    entry.status = mode == Collect::Remove ? ENTRY_REMOVED : ENTRY_SELECTED;
    entry.source = given;
    map.insert_or_assign(name, entry);
    return true;
}

std::optional<std::string> ArchiveObject::ArchivePath(const ArgumentValue& archive,
                                                      bool selfExtractor, const Options& options) {
    if (archive.kind != ArgumentValue::Kind::String || archive.text.empty()) {
        (void)Fail(app::kTextNoArchiveName);
        return std::nullopt;
    }
    // The command line's rule: self-extractors are ".run" programs, archives ".ivc".
    std::string name = app::NormaliseTarget(archive.text, selfExtractor);
    if (name.find('/') == std::string::npos) {
        std::string folder = options.encryptFolder;
        if (folder.empty()) folder = settings_.encryptFolder;
        if (folder.empty()) folder = MakeFullPath(".");
        if (folder.back() != '/') folder += '/';
        name = folder + name;
    }
    return MakeFullPath(name);
}

bool ArchiveObject::Call(Method method, const MethodArguments& args,
                         app::OperationObserver& observer, app::CancellationToken& cancel) {
    Options options;
    {
        const std::lock_guard lock(mutex_);
        options = options_;
    }
    document_.Entries().clear();
    document_.SetCompress(options.compress);
    document_.SetDeleteSourceAfterEncryption(options.encryptDeleteSource);
    document_.SetDeleteSourceAfterDecryption(options.decryptDeleteSource);
    document_.SetRecordInHistory(options.passwordLog);
    document_.SetAlgorithm(options.algorithm);
    // NoGUI off asks as the window does, when there is a window to ask in.
    const bool asking = !options.noGui && dialogs_ != nullptr;
    ui_.SetTarget(asking ? dialogs_.get() : nullptr);
    document_.SetNoWindow(!asking);
    controller_.SetInteractionPolicy(asking ? app::InteractionPolicy::AskUser
                                            : app::InteractionPolicy::YesToAll);
    std::optional<Shown> shown;
    if (asking) shown.emplace(observer, *dialogs_, texts_, cancel);
    app::OperationObserver& work = shown ? static_cast<app::OperationObserver&>(*shown) : observer;
    const bool ok = method == Method::Decrypt
                        ? Decryption(args, options, asking, work, cancel)
                        : Encryption(method, args, options, asking, work, cancel);
    document_.Entries().clear();
    ui_.SetTarget(nullptr);
    return ok;
}

bool ArchiveObject::Encryption(Method method, const MethodArguments& args, const Options& options,
                               bool asking, app::OperationObserver& observer,
                               const app::CancellationToken& cancel) {
    const bool selfExtractor = method == Method::CreateSFX;
    const bool createNew = method == Method::Encrypt || selfExtractor;
    const bool remove = method == Method::RemoveFiles;
    document_.SetSelfExtractor(selfExtractor);
    document_.SetCreateNew(createNew);

    const std::optional<std::string> target = ArchivePath(args.archive, selfExtractor, options);
    if (!target) return false;
    if (selfExtractor && settings_.sfxDisabledByPolicy) {
        return Fail(app::kTextSelfExtractorDisabled);
    }
    ArchiveEntryMap files;
    if (!CollectFiles(args.files, files, remove ? Collect::Remove : Collect::Add)) return false;
    if (files.empty()) return Fail(app::kTextNoSourceFiles);

    const auto isText = [](const ArgumentValue& v) {
        return v.kind == ArgumentValue::Kind::String || v.kind == ArgumentValue::Kind::Missing;
    };
    if (!isText(args.password)) return Fail(kTextPasswordType);
    if (!remove && !isText(args.historyPassword)) return Fail(kTextHistoryPasswordType);

    std::string password = args.password.text;
    std::string historyPassword = remove ? std::string() : args.historyPassword.text;
    const SecretGuard passwordGuard(password);
    const SecretGuard historyGuard(historyPassword);
    std::string comment;
    if (!remove && args.comment.kind == ArgumentValue::Kind::String) comment = args.comment.text;

    // A missing password is asked for when someone can be asked.
    if (!asking &&
        (password.empty() || (options.passwordLog && createNew && historyPassword.empty()))) {
        return Fail(kTextPasswordMissing);
    }
    std::string ansi;
    const SecretGuard ansiGuard(ansi);
    if (!codepage::Utf8ToAnsi(password, ansi)) return Fail(app::kTextPasswordNotAnsi);
    password.swap(ansi);
    SecureZero(ansi);
    if (!codepage::Utf8ToAnsi(historyPassword, ansi)) return Fail(app::kTextHistoryPasswordNotAnsi);
    historyPassword.swap(ansi);
    // A password typed into the dialog is checked there.
    if (createNew && !password.empty() && !CheckPasswordLength(password)) {
        return FailStatus(app::STATUS_PASSWORD_SHORT);
    }

    std::optional<app::EncryptionRequest> request;
    Status status =
        controller_.PrepareEncryption(*target, password, historyPassword, comment, files,
                                      options.sendMail, document_.Algorithm(), request);
    if (status == 0 && request) status = controller_.RunEncryption(*request, observer, cancel);
    if (status == 0 && !request) status = DTWERR_SC_CANCELLED;
    observer.OnProgressEnd();
    return status == 0 || FailStatus(status);
}

bool ArchiveObject::Decryption(const MethodArguments& args, const Options& options, bool asking,
                               app::OperationObserver& observer,
                               const app::CancellationToken& cancel) {
    document_.SetSelfExtractor(false);
    if (args.archive.kind != ArgumentValue::Kind::String || args.archive.text.empty()) {
        return Fail(app::kTextNoArchiveName);
    }
    const std::string archive = MakeFullPath(app::NormaliseTarget(args.archive.text, false));
    ArchiveEntryMap selection;
    if (!CollectFiles(args.files, selection, Collect::Select)) return false;
    if (args.password.kind != ArgumentValue::Kind::String &&
        args.password.kind != ArgumentValue::Kind::Missing) {
        return Fail(kTextPasswordType);
    }
    std::string password;
    const SecretGuard passwordGuard(password);
    if (!asking && args.password.text.empty()) return Fail(kTextPasswordMissing);
    if (!codepage::Utf8ToAnsi(args.password.text, password)) return Fail(app::kTextPasswordNotAnsi);

    std::string folder = options.decryptFolder;
    if (!folder.empty()) folder = MakeFullPath(folder);
    std::optional<app::DecryptionRequest> request;
    Status status = controller_.PrepareDecryption(archive, password, folder, selection, request);
    if (status == 0 && !request) status = DTWERR_SC_CANCELLED;
    while (status == 0 && request) {
        status = controller_.RunDecryption(*request, observer, cancel);
        // A wrong password brings the dialog back, as in the window (never when nobody asks).
        if (status != DTWERR_SC_PASSWORD || cancel.Cancelled() ||
            !controller_.AskDecryptionAgain(*request)) {
            break;
        }
        status = 0;
    }
    observer.OnProgressEnd();
    return status == 0 || FailStatus(status);
}

}  // namespace sc::dbus
