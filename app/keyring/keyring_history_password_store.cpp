#include "app/keyring/keyring_history_password_store.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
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

// One call to the keyring, shared by the caller and the thread that makes it: the caller may
// stop waiting before the thread ends.
struct Call {
    Call() : cancellable(g_cancellable_new()) {}
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;
    ~Call() {
        SecureZero(secret);
        g_object_unref(cancellable);
    }

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    GCancellable* cancellable;
    std::string label;
    std::string secret;  // the UTF-8 text to store, or the one found
    bool found = false;
    bool ok = false;    // the keyring answered: found or not, stored, cleared
    std::string error;  // what the keyring said when it failed (never a secret)
};

// How long a cancelled call may take to end.
constexpr std::chrono::milliseconds kGrace{1000};

// Runs `work` on a thread of its own and waits for it at most `limit`, then cancels it and waits
// a moment more. libsecret's calls wait for an unlock prompt without end, and some do not end
// when cancelled: such a call is left to end on its own and counts as failed. True when the
// call ended in time (its `ok` then tells how).
bool RunBounded(std::chrono::milliseconds limit, const std::shared_ptr<Call>& call,
                void (*work)(Call&)) {
    std::thread worker([call, work] {
        work(*call);
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->done = true;
        }
        call->finished.notify_all();
    });
    std::unique_lock<std::mutex> lock(call->mutex);
    bool done = call->finished.wait_for(lock, limit, [&call] { return call->done; });
    if (!done) {
        g_cancellable_cancel(call->cancellable);
        done = call->finished.wait_for(lock, kGrace, [&call] { return call->done; });
    }
    lock.unlock();
    if (done) {
        worker.join();
    } else {
        worker.detach();
    }
    return done;
}

void TakeError(Call& call, GError*& error) {
    if (error != nullptr) call.error = error->message;
    g_clear_error(&error);
}

// Notes a failure in the error log and gives whether the call succeeded.
bool Outcome(const char* function, int line, bool done, const Call& call) {
    if (done && call.ok) return true;
    (void)ErrLogWrite(1, kModule, function, line, app::STATUS_KEYRING_REFUSED, "%s",
                      done ? call.error.c_str() : "no answer in time");
    return false;
}

}  // namespace

KeyringHistoryPasswordStore::KeyringHistoryPasswordStore(
    std::unique_ptr<app::HistoryPasswordStore> fallback, std::function<std::string()> label,
    KeyringTimeouts timeouts)
    : fallback_(std::move(fallback)), label_(std::move(label)), timeouts_(timeouts) {}

bool KeyringHistoryPasswordStore::KeyringReachable() const {
    auto call = std::make_shared<Call>();
    const bool done = RunBounded(timeouts_.reach, call, [](Call& c) {
        GError* error = nullptr;
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, c.cancellable, &error);
        TakeError(c, error);
        if (service == nullptr) return;
        // The session bus going away must not end the program, as GIO's shared connection
        // would.
        g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service)),
                                            FALSE);
        g_object_unref(service);
        c.ok = true;
    });
    return Outcome("Reachable", 1, done, *call);
}

namespace {

// The keyring's password: the text, nothing when there is none; `failed` when the keyring
// could not be asked (locked and not unlocked, refused, no answer).
std::optional<std::string> LookUp(std::chrono::milliseconds limit, bool& failed) {
    auto call = std::make_shared<Call>();
    const bool done = RunBounded(limit, call, [](Call& c) {
        GError* error = nullptr;
        gchar* utf8 = secret_password_lookup_nonpageable_sync(&Schema(), c.cancellable, &error,
                                                              kAttribute, kAttributeValue, nullptr);
        TakeError(c, error);
        c.ok = c.error.empty();
        if (utf8 == nullptr) return;
        c.secret = utf8;
        c.found = true;
        secret_password_free(utf8);
    });
    failed = !Outcome("Read", 2, done, *call);
    if (failed || !call->found) return std::nullopt;
    std::string password;
    if (!codepage::Utf8ToAnsi(call->secret, password)) {
        // Put there by another program: the engine cannot use it.
        SecureZero(password);
        return std::nullopt;
    }
    return password;
}

Status Keep(std::chrono::milliseconds limit, std::string label, std::string_view password) {
    auto call = std::make_shared<Call>();
    call->label = std::move(label);
    call->secret = codepage::AnsiToUtf8(password);
    const bool done = RunBounded(limit, call, [](Call& c) {
        GError* error = nullptr;
        c.ok = secret_password_store_sync(&Schema(), SECRET_COLLECTION_DEFAULT, c.label.c_str(),
                                          c.secret.c_str(), c.cancellable, &error, kAttribute,
                                          kAttributeValue, nullptr) != FALSE;
        TakeError(c, error);
    });
    return Outcome("Store", 3, done, *call) ? 0 : app::STATUS_KEYRING_REFUSED;
}

void Clear(std::chrono::milliseconds limit) {
    auto call = std::make_shared<Call>();
    const bool done = RunBounded(limit, call, [](Call& c) {
        GError* error = nullptr;
        (void)secret_password_clear_sync(&Schema(), c.cancellable, &error, kAttribute,
                                         kAttributeValue, nullptr);
        TakeError(c, error);
        c.ok = c.error.empty();
    });
    (void)Outcome("Delete", 4, done, *call);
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
