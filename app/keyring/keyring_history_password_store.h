#pragma once
// The remembered history password in the desktop keyring (the Secret Service of the session
// bus), with the settings hive as the fallback where no keyring answers.
//
// The keyring item has the schema "org.sealedchamber.HistoryPassword" and the one attribute
// application=sealedchamber: one password per user, whatever history file it opens. Its secret
// is the password as UTF-8 text.
//
// Order: Store, Read and Delete first ask whether a keyring answers (an open session). When one
// does, Store puts the password there and removes the hive values; Read takes it from there,
// else from the hive, and moves a password found in the hive into the keyring (the hive values
// are removed only once the keyring holds it); Delete removes it from both. When none answers,
// the hive store alone is used. A keyring that is locked, refuses or is dismissed loses
// nothing: Store gives STATUS_KEYRING_REFUSED and leaves both places as they were; Read falls
// back to the hive.
//
// The calls block the calling thread (also the window's, which asks for the history password),
// but never much longer than the timeouts: each runs on a thread of its own, is cancelled at its
// deadline (an unlock prompt the user leaves open is dismissed), and one that does not end then
// is left to end on its own and counts as failed.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/history_password_store.h"
#include "platform/status.h"

namespace sc::keyring {

struct KeyringTimeouts {
    // Whether a keyring answers at all.
    std::chrono::milliseconds reach{5000};
    // One lookup, store or removal, an unlock prompt included.
    std::chrono::milliseconds operation{60000};
};

class KeyringHistoryPasswordStore final : public app::HistoryPasswordStore {
  public:
    // `label` gives the item's name in the keyring's manager, in the user's language (asked at
    // each Store, once the language is known).
    KeyringHistoryPasswordStore(std::unique_ptr<app::HistoryPasswordStore> fallback,
                                std::function<std::string()> label, KeyringTimeouts timeouts = {});

    [[nodiscard]] std::optional<std::string> Read() override;
    [[nodiscard]] Status Store(std::string_view password) override;
    void Delete() override;
    // kKeyring while a keyring answers, else kSettingsFile.
    [[nodiscard]] app::HistoryPasswordPlace Place() override;

    // Whether a Secret Service answers on the session bus now.
    [[nodiscard]] bool KeyringReachable() const;

  private:
    std::unique_ptr<app::HistoryPasswordStore> fallback_;
    std::function<std::string()> label_;
    KeyringTimeouts timeouts_;
};

// The controller's store for this build: the keyring with the settings hive as its fallback,
// labelled with text 61540 of the user's language.
app::HistoryPasswordStoreFactory KeyringStoreFactory();

}  // namespace sc::keyring
