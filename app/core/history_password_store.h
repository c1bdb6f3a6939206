#pragma once
// Where the password of the password history is remembered between runs (the "store history
// file password" setting), and the store in the user's settings hive that every build has.
//
// Passwords at this interface are in the engine's form (Windows-1252 bytes). A store wipes its
// own copies; the caller wipes what Read gives it.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/app_settings.h"
#include "app/core/string_table.h"
#include "platform/status.h"

namespace sc::app {

// Size of the password in the settings hive (HKCU SOFTWARE\Dravens\IVSC, binary value "1").
inline constexpr std::size_t kStoredHistoryPasswordSize = 32;

// Where Store puts the password now.
enum class HistoryPasswordPlace { kKeyring, kSettingsFile };

class HistoryPasswordStore {
  public:
    HistoryPasswordStore() = default;
    HistoryPasswordStore(const HistoryPasswordStore&) = delete;
    HistoryPasswordStore& operator=(const HistoryPasswordStore&) = delete;
    virtual ~HistoryPasswordStore() = default;

    // The remembered password, or nothing (none, or none that can be read).
    [[nodiscard]] virtual std::optional<std::string> Read() = 0;
    // 0, or the status of the failure; a failure keeps whatever was remembered before.
    [[nodiscard]] virtual Status Store(std::string_view password) = 0;
    // Nothing is remembered afterwards (as far as the places that can be reached allow).
    virtual void Delete() = 0;
    [[nodiscard]] virtual HistoryPasswordPlace Place() = 0;
};

// The values "1" and "1Algorithm" of the user's settings key. "1" holds the password cut at 32
// bytes and zero-padded, encrypted with AES-256 and an IV of zeros under the machine's key
// material (AppSettings::HistoryKeyMaterial, read at each call); "1Algorithm" holds 15. Read
// deletes both values when "1Algorithm" is missing or names another algorithm. Store: 0 or 4608.
class HiveHistoryPasswordStore final : public HistoryPasswordStore {
  public:
    explicit HiveHistoryPasswordStore(const AppSettings& settings) : settings_(settings) {}

    [[nodiscard]] std::optional<std::string> Read() override;
    [[nodiscard]] Status Store(std::string_view password) override;
    void Delete() override;
    [[nodiscard]] HistoryPasswordPlace Place() override {
        return HistoryPasswordPlace::kSettingsFile;
    }

  private:
    const AppSettings& settings_;
};

// Makes the store a controller uses, given the settings and texts it lives with.
using HistoryPasswordStoreFactory = std::function<std::unique_ptr<HistoryPasswordStore>(
    const AppSettings& settings, const StringTable& texts)>;

}  // namespace sc::app
