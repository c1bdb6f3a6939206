#include "app/core/history_password_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "app/core/app_status.h"
#include "engine/archive_keys.h"
#include "platform/registry.h"
#include "platform/secure_memory.h"

namespace sc::app {

namespace {

constexpr Algorithm kStoredHistoryAlgorithm = Algorithm::kAes256;

}  // namespace

std::optional<std::string> HiveHistoryPasswordStore::Read() {
    const std::optional<std::uint32_t> algorithm =
        reg::ReadDword(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryAlgorithm);
    if (!algorithm ||
        AlgorithmFromStored(static_cast<int>(*algorithm)) != kStoredHistoryAlgorithm) {
        Delete();
        return std::nullopt;
    }
    const std::optional<SecureBuffer> sealed =
        reg::ReadBinary(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryPassword);
    if (!sealed || sealed->size() != kStoredHistoryPasswordSize) return std::nullopt;

    const SecureBuffer key = settings_.HistoryKeyMaterial();
    CipherKeyObject* slot = nullptr;
    std::uint8_t iv[16] = {};
    SecureBuffer plain(kStoredHistoryPasswordSize);
    const Status status =
        DecryptArchiveData(kStoredHistoryAlgorithm, sealed->data(), kStoredHistoryPasswordSize,
                           reinterpret_cast<const char*>(key.data()), slot, iv, plain.data(),
                           kStoredHistoryPasswordSize);
    ReleaseKey(slot);
    if (status != 0) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(plain.data());
    return std::string(text, ::strnlen(text, kStoredHistoryPasswordSize));
}

Status HiveHistoryPasswordStore::Store(std::string_view password) {
    SecureBuffer plain(kStoredHistoryPasswordSize);
    std::copy_n(password.begin(), std::min(password.size(), kStoredHistoryPasswordSize),
                plain.data());
    const SecureBuffer key = settings_.HistoryKeyMaterial();
    CipherKeyObject* slot = nullptr;
    std::uint8_t iv[16] = {};
    SecureBuffer sealed(kStoredHistoryPasswordSize);
    std::size_t sealedLength = sealed.size();
    Status status = EncryptArchiveData(kStoredHistoryAlgorithm, plain.data(), plain.size(),
                                       reinterpret_cast<const char*>(key.data()), slot, iv,
                                       sealed.data(), sealedLength);
    ReleaseKey(slot);
    if (status != 0) return status;
    if (reg::WriteBinary(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryPassword,
                         sealed.span()) != 0 ||
        reg::WriteDword(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryAlgorithm,
                        static_cast<std::uint32_t>(StoredValue(kStoredHistoryAlgorithm))) != 0) {
        return STATUS_CONFIG_WRITE;
    }
    return 0;
}

void HiveHistoryPasswordStore::Delete() {
    (void)reg::DeleteValue(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryPassword);
    (void)reg::DeleteValue(reg::Hive::CurrentUser, kSettingsKey, kValueStoredHistoryAlgorithm);
}

}  // namespace sc::app
