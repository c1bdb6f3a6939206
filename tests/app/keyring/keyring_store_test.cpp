// The remembered history password in the desktop keyring. Run by with_secret_service.sh: the
// KeyringStore and KeyringLocked tests on a private session bus with gnome-keyring, the
// NoKeyring tests without a session bus and on a bus where no Secret Service answers.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/core/app_settings.h"
#include "app/core/app_status.h"
#include "app/core/front_end_texts.h"
#include "app/core/history_password_store.h"
#include "app/core/string_table.h"
#include "app/keyring/keyring_history_password_store.h"
#include "platform/registry.h"
#include "tests/app/apptext_env.h"

namespace sc::keyring {
namespace {

using app::HistoryPasswordPlace;
using app::HiveHistoryPasswordStore;
using app::kSettingsKey;

// "Kennwort für März" in Windows-1252, as the engine takes passwords.
const std::string kAnsiPassword = "Kennwort f\xfcr M\xe4rz";
const std::string kUtf8Password = "Kennwort f\u00fcr M\u00e4rz";

// The keyring item as other programs see it (secret-tool search application sealedchamber).
const SecretSchema& Schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.sealedchamber.HistoryPassword";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"application", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

std::optional<std::string> KeyringText() {
    GError* error = nullptr;
    gchar* text = secret_password_lookup_sync(&Schema(), nullptr, &error, "application",
                                              "sealedchamber", nullptr);
    EXPECT_EQ(error, nullptr) << error->message;
    g_clear_error(&error);
    if (text == nullptr) return std::nullopt;
    std::string out(text);
    secret_password_free(text);
    return out;
}

// The labels of every item of the schema.
std::vector<std::string> KeyringLabels() {
    GError* error = nullptr;
    GList* items = secret_password_search_sync(&Schema(), SECRET_SEARCH_ALL, nullptr, &error,
                                               "application", "sealedchamber", nullptr);
    EXPECT_EQ(error, nullptr) << error->message;
    g_clear_error(&error);
    std::vector<std::string> labels;
    for (GList* i = items; i != nullptr; i = i->next) {
        gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(i->data));
        labels.emplace_back(label != nullptr ? label : "");
        g_free(label);
    }
    g_list_free_full(items, g_object_unref);
    return labels;
}

// Whether either hive value is there.
bool HiveHoldsIt() {
    return reg::ReadBinary(reg::Hive::CurrentUser, kSettingsKey, "1").has_value() ||
           reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, "1Algorithm").has_value();
}

class KeyringFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        store = Make(timeouts);
        // Every test starts with nothing remembered anywhere.
        store->Delete();
        ASSERT_FALSE(HiveHoldsIt());
    }
    void TearDown() override {
        if (store) store->Delete();
    }
    std::unique_ptr<app::HistoryPasswordStore> Make(KeyringTimeouts timeouts) {
        return std::make_unique<KeyringHistoryPasswordStore>(
            std::make_unique<HiveHistoryPasswordStore>(settings),
            [this] { return texts.Text(app::kTextKeyringHistoryLabel); }, timeouts);
    }
    // Writes the hive values the way every earlier run did.
    void StoreInHive(const std::string& password) {
        ASSERT_EQ(HiveHistoryPasswordStore(settings).Store(password), 0);
        ASSERT_TRUE(HiveHoldsIt());
    }

    KeyringTimeouts timeouts;
    app::testing::HiveFiles hives;
    app::AppSettings settings;
    app::StringTable texts;
    std::unique_ptr<app::HistoryPasswordStore> store;
};

// ---- a Secret Service answers -------------------------------------------------------------

using KeyringStore = KeyringFixture;

TEST_F(KeyringStore, StoreReadDeleteKeepItInTheKeyringAlone) {
    auto& keyring = static_cast<KeyringHistoryPasswordStore&>(*store);
    ASSERT_TRUE(keyring.KeyringReachable());
    EXPECT_EQ(store->Place(), HistoryPasswordPlace::kKeyring);

    // A copy left in the hive by a run without a keyring goes once the keyring holds it.
    StoreInHive("older");
    ASSERT_EQ(store->Store(kAnsiPassword), 0);
    EXPECT_FALSE(HiveHoldsIt());
    EXPECT_EQ(KeyringText(), kUtf8Password);
    EXPECT_EQ(KeyringLabels(),
              std::vector<std::string>{"Sealedchamber: password of the password history"});
    EXPECT_EQ(store->Read(), kAnsiPassword);

    // A new password replaces the item rather than adding one; no 32-byte limit here.
    const std::string longer(40, 'q');
    ASSERT_EQ(store->Store(longer), 0);
    EXPECT_EQ(KeyringLabels().size(), 1u);
    EXPECT_EQ(store->Read(), longer);

    store->Delete();
    EXPECT_EQ(KeyringText(), std::nullopt);
    EXPECT_EQ(store->Read(), std::nullopt);
}

TEST_F(KeyringStore, ReadMovesAHivePasswordIntoTheKeyring) {
    StoreInHive(kAnsiPassword);
    EXPECT_EQ(store->Read(), kAnsiPassword);
    EXPECT_FALSE(HiveHoldsIt());
    EXPECT_EQ(KeyringText(), kUtf8Password);
    // From now on it comes from the keyring.
    EXPECT_EQ(store->Read(), kAnsiPassword);
}

TEST_F(KeyringStore, DeleteClearsBothPlaces) {
    ASSERT_EQ(store->Store("in-keyring"), 0);
    StoreInHive("in-hive");
    store->Delete();
    EXPECT_EQ(KeyringText(), std::nullopt);
    EXPECT_FALSE(HiveHoldsIt());
    EXPECT_EQ(store->Read(), std::nullopt);
}

TEST_F(KeyringStore, TheFactoryLabelsInTheUsersLanguage) {
    ASSERT_TRUE(texts.LoadModule(std::string(SC_TEST_DATA) + "/../../resources/sealcase0407.lng"));
    store = KeyringStoreFactory()(settings, texts);
    ASSERT_EQ(store->Store("pw"), 0);
    EXPECT_EQ(KeyringLabels(),
              std::vector<std::string>{"Sealedchamber: Kennwort des Kennwortverlaufs"});
}

// ---- the keyring is locked and nobody can unlock it ---------------------------------------

void LockDefaultCollection() {
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr) << error->message;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_NE(collection, nullptr) << error->message;
    GList* objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    ASSERT_EQ(locked, 1) << (error != nullptr ? error->message : "");
}

using KeyringLocked = KeyringFixture;

// Run last on its bus: the keyring stays locked.
TEST_F(KeyringLocked, NothingIsLostAndNoCallWaitsForever) {
    ASSERT_EQ(store->Store("kept-in-keyring"), 0);
    StoreInHive("kept-in-hive");
    LockDefaultCollection();
    // The unlock prompt cannot be shown here: without the deadline these calls would wait.
    store = Make({std::chrono::milliseconds(5000), std::chrono::milliseconds(3000)});
    EXPECT_EQ(store->Place(), HistoryPasswordPlace::kKeyring);
    EXPECT_EQ(store->Store("new"), app::STATUS_KEYRING_REFUSED);
    // The hive copy is not moved into a keyring that cannot take it, nor dropped.
    EXPECT_EQ(store->Read(), "kept-in-hive");
    EXPECT_TRUE(HiveHoldsIt());
    store.reset();  // the locked keyring cannot be cleared by TearDown
}

// ---- the unlock prompt is never answered --------------------------------------------------

class KeyringSilent : public KeyringFixture {
  protected:
    KeyringSilent() {
        timeouts = {std::chrono::milliseconds(5000), std::chrono::milliseconds(1500)};
    }
};

// Without the deadline the lookup here would never return.
TEST_F(KeyringSilent, EveryCallEndsAtItsDeadlineAndTheHiveCopyStays) {
    StoreInHive("kept-in-hive");
    EXPECT_EQ(store->Place(), HistoryPasswordPlace::kKeyring);
    EXPECT_EQ(store->Store("new"), app::STATUS_KEYRING_REFUSED);
    EXPECT_EQ(store->Read(), "kept-in-hive");
    EXPECT_TRUE(HiveHoldsIt());
    // Unticking the box still clears what can be reached.
    store->Delete();
    EXPECT_FALSE(HiveHoldsIt());
    store.reset();
}

// ---- no Secret Service --------------------------------------------------------------------

using NoKeyring = KeyringFixture;

TEST_F(NoKeyring, TheHiveValuesAreUsedAndTheSheetIsTold) {
    store = KeyringStoreFactory()(settings, texts);
    EXPECT_FALSE(static_cast<KeyringHistoryPasswordStore&>(*store).KeyringReachable());
    EXPECT_EQ(store->Place(), HistoryPasswordPlace::kSettingsFile);

    ASSERT_EQ(store->Store(kAnsiPassword), 0);
    EXPECT_EQ(HiveHistoryPasswordStore(settings).Read(), kAnsiPassword);
    EXPECT_EQ(store->Read(), kAnsiPassword);
    // Nothing to move it to: it stays.
    EXPECT_TRUE(HiveHoldsIt());

    store->Delete();
    EXPECT_FALSE(HiveHoldsIt());
    EXPECT_EQ(store->Read(), std::nullopt);
}

TEST_F(NoKeyring, AnUnwritableHiveIsReported) {
    // A file where the hive's folder belongs: no file can be made there, not even by root.
    app::testing::WriteFile(hives.dir() / "blocked", "");
    hives.env().Set("SEALEDCHAMBER_USER_REG", hives.dir() / "blocked/user.reg");
    EXPECT_EQ(store->Store("pw"), app::STATUS_CONFIG_WRITE);
    EXPECT_EQ(store->Read(), std::nullopt);
}

}  // namespace
}  // namespace sc::keyring
