#pragma once
// One archive object of the automation service: its own document, settings copy and controller,
// the properties a client reads and writes, the methods with their argument rules, and the
// error text of the last failing call.
//
// Nothing here knows the bus: the service turns the bus's variants into ArgumentValue and
// PropertyValue and back. Properties and ErrorText may be used from any thread at any time;
// the methods run one at a time (the service gives each object one worker) and report to the
// observer and stop at the token of the call.
//
// An object given dialogs shows them while its NoGUI is off, as the window does: the password
// dialogs when the call brings no password, the questions, messages and progress of the work.
// Without dialogs, or with NoGUI on, nobody is asked.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/core/app_settings.h"
#include "app/core/archive_document.h"
#include "app/core/cancellation_token.h"
#include "app/core/controller.h"
#include "app/core/forwarding_user_interface.h"
#include "app/core/operation_observer.h"
#include "app/core/string_table.h"
#include "app/core/user_interface.h"
#include "crypto/cipher.h"

namespace sc::dbus {

// A method argument as it arrived inside its variant.
struct ArgumentValue {
    enum class Kind {
        Missing,  // an empty array of any element type
        String,
        List,   // a non-empty array; `items` holds its elements in order
        Other,  // any other type
    };
    ArgumentValue() = default;
    ArgumentValue(const ArgumentValue&) = default;
    ArgumentValue(ArgumentValue&&) = default;
    ArgumentValue& operator=(const ArgumentValue&) = default;
    ArgumentValue& operator=(ArgumentValue&&) = default;
    // The text may be a password.
    ~ArgumentValue();

    static ArgumentValue MakeString(std::string_view text);
    static ArgumentValue MakeList(std::vector<ArgumentValue> items);
    static ArgumentValue MakeOther();

    Kind kind = Kind::Missing;
    std::string text;
    std::vector<ArgumentValue> items;
};

// The properties, in the order of the interface.
enum class Property {
    CompressData,
    DecryptDeleteSource,
    DecryptFolder,
    EncryptDeleteSource,
    EncryptFolder,
    NoGUI,
    SendMail,
    PasswordLogEnabled,
    PasswordLogComment,
    EncryptAlgorithm,
};

struct PropertyName {
    Property property;
    const char* name;
};
inline constexpr PropertyName kPropertyNames[] = {
    {Property::CompressData, "CompressData"},
    {Property::DecryptDeleteSource, "DecryptDeleteSource"},
    {Property::DecryptFolder, "DecryptFolder"},
    {Property::EncryptDeleteSource, "EncryptDeleteSource"},
    {Property::EncryptFolder, "EncryptFolder"},
    {Property::NoGUI, "NoGUI"},
    {Property::SendMail, "SendMail"},
    {Property::PasswordLogEnabled, "PasswordLogEnabled"},
    {Property::PasswordLogComment, "PasswordLogComment"},
    {Property::EncryptAlgorithm, "EncryptAlgorithm"},
};
[[nodiscard]] std::optional<Property> PropertyByName(std::string_view name);

// A property value: Boolean, integer (any of the bus's integer types) or string.
using PropertyValue = std::variant<bool, std::int64_t, std::string>;

// What a property reads as and which kinds it accepts when written.
enum class PropertyKind { Boolean, Text, Algorithm };
[[nodiscard]] PropertyKind KindOf(Property property);

// The methods that take the five (or three) archive arguments.
enum class Method { Encrypt, AddFiles, CreateSFX, Decrypt, RemoveFiles };

// The arguments of one call; Decrypt and RemoveFiles use the first three.
struct MethodArguments {
    ArgumentValue archive;
    ArgumentValue files;
    ArgumentValue password;
    ArgumentValue historyPassword;
    ArgumentValue comment;
};

class ArchiveObject {
  public:
    // `texts` outlives the object; `settings` is copied. `services` as for the controller.
    // `dialogs` (may be null) is used on the thread of Call, and must close a dialog it shows
    // when the call is cancelled.
    ArchiveObject(const app::StringTable& texts, const app::AppSettings& settings,
                  app::ControllerServices services = {},
                  std::unique_ptr<app::UserInterface> dialogs = nullptr);
    ArchiveObject(const ArchiveObject&) = delete;
    ArchiveObject& operator=(const ArchiveObject&) = delete;
    ~ArchiveObject();

    [[nodiscard]] PropertyValue Get(Property property) const;
    // False when `value` is of a kind the property does not take (nothing changes then).
    [[nodiscard]] bool Set(Property property, const PropertyValue& value);

    // Runs one method: true on success; on failure the error text is set first.
    // Cancel in a progress window shown by the dialogs sets `cancel`.
    [[nodiscard]] bool Call(Method method, const MethodArguments& args,
                            app::OperationObserver& observer, app::CancellationToken& cancel);

    [[nodiscard]] std::string ErrorText() const;

  private:
    class Silent;
    class Shown;
    struct Options {
        bool compress = true;
        bool decryptDeleteSource = false;
        bool encryptDeleteSource = false;
        bool noGui = false;
        bool sendMail = false;
        bool passwordLog = false;
        std::optional<Algorithm> algorithm;
        std::string decryptFolder;
        std::string encryptFolder;
        std::string passwordLogComment;
    };
    enum class Collect { Add, Remove, Select };

    bool Fail(int textId);
    bool FailText(std::string text);
    bool FailStatus(Status status);
    // Walks a file list into `map`; false (error text set) at the first failure.
    bool CollectFiles(const ArgumentValue& files, ArchiveEntryMap& map, Collect mode);
    // `asking`: the dialogs answer (NoGUI off and dialogs given).
    bool Encryption(Method method, const MethodArguments& args, const Options& options, bool asking,
                    app::OperationObserver& observer, const app::CancellationToken& cancel);
    bool Decryption(const MethodArguments& args, const Options& options, bool asking,
                    app::OperationObserver& observer, const app::CancellationToken& cancel);
    // The archive argument as a full path; nothing (error text set) when it is not a name.
    std::optional<std::string> ArchivePath(const ArgumentValue& archive, bool selfExtractor,
                                           const Options& options);

    const app::StringTable& texts_;
    app::AppSettings settings_;
    std::unique_ptr<Silent> silent_;
    std::unique_ptr<app::UserInterface> dialogs_;
    // The silent answers, or the dialogs during a call that may ask.
    app::ForwardingUserInterface ui_;
    app::ArchiveDocument document_;
    app::Controller controller_;

    mutable std::mutex mutex_;
    Options options_;
    std::string errorText_;
};

}  // namespace sc::dbus
