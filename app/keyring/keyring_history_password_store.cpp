#include "app/keyring/keyring_history_password_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "app/core/app_status.h"
#include "app/core/front_end_texts.h"
#include "platform/codepage.h"
#include "platform/errlog.h"
#include "platform/secure_memory.h"

namespace sc::keyring {

namespace {

constexpr char kModule[] = "SCKEYRING";
constexpr char kAttribute[] = "application";
constexpr char kAttributeValue[] = "sealedchamber";

const SecretSchema& Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.sealedchamber.HistoryPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {kAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// Cancels the calls given its cancellable once `limit` has passed: libsecret's own calls wait
// for an unlock prompt without end.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds limit)
        : cancellable_(g_cancellable_new()), timer_([this, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  g_cancellable_cancel(cancellable_);
              }
          }) {}
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    ~Deadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        timer_.join();
        g_object_unref(cancellable_);
    }

    GCancellable* Cancellable() const { return cancellable_; }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread timer_;
};

// Notes a failure in the error log (the message names no secret) and drops it.
void Note(const char* function, int line, GError*& error) {
    if (error != nullptr) {
        (void)ErrLogWrite(1, kModule, function, line, app::STATUS_KEYRING_REFUSED, "%s",
                          error->message);
    }
    g_clear_error(&error);
}

}  // namespace

KeyringHistoryPasswordStore::KeyringHistoryPasswordStore(
    std::unique_ptr<app::HistoryPasswordStore> fallback, std::function<std::string()> label,
    KeyringTimeouts timeouts)
    : fallback_(std::move(fallback)), label_(std::move(label)), timeouts_(timeouts) {}

bool KeyringHistoryPasswordStore::KeyringReachable() const {
    Deadline deadline(timeouts_.reach);
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.Cancellable(), &error);
    if (service == nullptr) {
        Note("Reachable", 1, error);
        return false;
    }
    // The session bus going away must not end the program, as GIO's shared connection would.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)), FALSE);
    g_object_unref(service);
    return true;
}

namespace {

// The keyring's password: the text, nothing when there is none; `failed` when the keyring
// could not be asked (locked and not unlocked, refused, no answer).
std::optional<std::string> LookUp(std::chrono::milliseconds limit, bool& failed) {
    Deadline deadline(limit);
    GError* error = nullptr;
    gchar* utf8 = secret_password_lookup_nonpageable_sync(&Schema(), deadline.Cancellable(), &error,
                                                          kAttribute, kAttributeValue, nullptr);
    failed = error != nullptr;
    Note("Read", 2, error);
    if (utf8 == nullptr) return std::nullopt;
    std::string password;
    const bool converted = codepage::Utf8ToAnsi(utf8, password);
    secret_password_free(utf8);
    if (!converted) {
        // Put there by another program: the engine cannot use it.
        SecureZero(password);
        return std::nullopt;
    }
    return password;
}

Status Keep(std::chrono::milliseconds limit, const std::string& label, std::string_view password) {
    std::string utf8 = codepage::AnsiToUtf8(password);
    Deadline deadline(limit);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        &Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), utf8.c_str(), deadline.Cancellable(),
        &error, kAttribute, kAttributeValue, nullptr);
    SecureZero(utf8);
    Note("Store", 3, error);
    return stored ? 0 : app::STATUS_KEYRING_REFUSED;
}

void Clear(std::chrono::milliseconds limit) {
    Deadline deadline(limit);
    GError* error = nullptr;
    (void)secret_password_clear_sync(&Schema(), deadline.Cancellable(), &error, kAttribute,
                                     kAttributeValue, nullptr);
    Note("Delete", 4, error);
}

}  // namespace

std::optional<std::string> KeyringHistoryPasswordStore::Read() {
    if (!KeyringReachable()) return fallback_->Read();
    bool failed = false;
    std::optional<std::string> password = LookUp(timeouts_.operation, failed);
    if (password) return password;
    std::optional<std::string> old = fallback_->Read();
    // A keyring that could not be asked is not asked again to take it.
    if (old && !failed && Keep(timeouts_.operation, label_(), *old) == 0) fallback_->Delete();
    return old;
}

Status KeyringHistoryPasswordStore::Store(std::string_view password) {
    if (!KeyringReachable()) return fallback_->Store(password);
    const Status status = Keep(timeouts_.operation, label_(), password);
    // One place only: an older copy in the hive would outlive a change or an unticked box.
    if (status == 0) fallback_->Delete();
    return status;
}

void KeyringHistoryPasswordStore::Delete() {
    if (KeyringReachable()) Clear(timeouts_.operation);
    fallback_->Delete();
}

app::HistoryPasswordPlace KeyringHistoryPasswordStore::Place() {
    return KeyringReachable() ? app::HistoryPasswordPlace::kKeyring
                              : app::HistoryPasswordPlace::kSettingsFile;
}

app::HistoryPasswordStoreFactory KeyringStoreFactory() {
    return [](const app::AppSettings& settings,
              const app::StringTable& texts) -> std::unique_ptr<app::HistoryPasswordStore> {
        return std::make_unique<KeyringHistoryPasswordStore>(
            std::make_unique<app::HiveHistoryPasswordStore>(settings),
            [&texts] { return texts.Text(app::kTextKeyringHistoryLabel); });
    };
}

}  // namespace sc::keyring
