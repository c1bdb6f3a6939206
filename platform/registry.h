#pragma once
// The settings hives on disk, standing in for the platform registry.
//
// CurrentUser:  $SEALEDCHAMBER_USER_REG, else $XDG_CONFIG_HOME/sealedchamber/user.reg, else
//               ~/.config/sealedchamber/user.reg (folder made 0700, file 0600).
// LocalMachine: $SEALEDCHAMBER_MACHINE_REG, else /etc/sealedchamber/machine.reg; read-only here.
// The variables are read at every call.
//
// Every change is one transaction: exclusive flock on "<file>.lock", re-read, change, write a
// temporary file beside it, fsync, rename over, fsync the folder. Concurrent writers from several
// processes therefore lose nothing. Reads take the shared lock.
//
// A file that does not parse is renamed to "<file>.bad-<time>" and reported to the error log;
// the hive then starts empty. A missing file is an empty hive.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hive_store.h"
#include "platform/registry_value.h"
#include "platform/secure_memory.h"
#include "platform/status.h"

namespace sc::reg {

// Where the hive lives now; empty when no location can be determined (no HOME at all).
std::string HivePath(Hive hive);

// The current contents (empty when the file is missing, unreadable or bad). Use it for many
// reads at once.
HiveStore Load(Hive hive);

bool KeyExists(Hive hive, std::string_view keyPath);
std::optional<Value> Read(Hive hive, std::string_view keyPath, std::string_view name);
// Only a DWORD of exactly 4 bytes.
std::optional<std::uint32_t> ReadDword(Hive hive, std::string_view keyPath, std::string_view name);
// Only types 1 and 2.
std::optional<std::string> ReadString(Hive hive, std::string_view keyPath, std::string_view name);
// Only type 3; the buffer wipes itself.
std::optional<sc::SecureBuffer> ReadBinary(Hive hive, std::string_view keyPath,
                                           std::string_view name);
std::vector<NamedValue> EnumValues(Hive hive, std::string_view keyPath);
std::vector<std::string> EnumSubkeys(Hive hive, std::string_view keyPath);

// Runs `change` on the current contents under the exclusive lock and saves the result when it
// returns DTWERR_OK; any other status is returned and nothing is written. Use it for
// read-modify-write sequences that must not interleave with other processes.
// Failures: DTWERR_FIO_ACCESS (LocalMachine, or permission denied), DTWERR_FIO_DISK_FULL,
// DTWERR_FIO_FAILED (other I/O, or a bad file that could not be moved aside).
[[nodiscard]] sc::Status Update(Hive hive, const std::function<sc::Status(HiveStore&)>& change);

[[nodiscard]] sc::Status CreateKey(Hive hive, std::string_view keyPath);
[[nodiscard]] sc::Status Write(Hive hive, std::string_view keyPath, std::string_view name,
                               const Value& value);
[[nodiscard]] sc::Status WriteDword(Hive hive, std::string_view keyPath, std::string_view name,
                                    std::uint32_t v);
[[nodiscard]] sc::Status WriteString(Hive hive, std::string_view keyPath, std::string_view name,
                                     std::string_view utf8);
[[nodiscard]] sc::Status WriteBinary(Hive hive, std::string_view keyPath, std::string_view name,
                                     std::span<const std::uint8_t> bytes);
// DTWERR_NOT_FOUND (not logged) when there is nothing to delete.
[[nodiscard]] sc::Status DeleteValue(Hive hive, std::string_view keyPath, std::string_view name);
[[nodiscard]] sc::Status DeleteKey(Hive hive, std::string_view keyPath);

}  // namespace sc::reg
