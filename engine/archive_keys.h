#pragma once
// Keys of an archive.
//
// Every archive has a random 32-byte data key. The content key (its first 16 bytes for
// AES-128, all 32 for AES-256) encrypts everything in the archive; the data key itself is
// stored wrapped (AES-CBC, IV = the header's key-wrap IV) under the password key:
//   algorithm 15: Pkcs5PasswordKey with SHA-512, 30000 iterations, 16 zero salt bytes, 32 bytes;
//   algorithm 14: Sha1StretchKey over the first 32 password bytes, the key-wrap IV as salt and
//                 10 x the header's iteration factor rounds, 16 bytes.
// A password is right when the check value (AES-ECB under the content key of "Ironvault" and
// seven zero bytes) equals the header's.
//
// Passwords are zero-terminated Windows-1252 text; a null password counts as empty.
// The functions here report nothing to the error log: their callers report with their own
// function text and line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/cipher.h"
#include "crypto/random.h"
#include "engine/archive_format.h"
#include "platform/status.h"

namespace sc {

// The caller-owned pair of content key objects of an archive (the key cache). Operations fill
// empty slots; the caller releases both with ReleaseKeySlots (or ReleaseKey each) when it
// drops the archive or the password.
struct ContentKeySlots {
    CipherKeyObject* encrypt = nullptr;
    CipherKeyObject* decrypt = nullptr;

    [[nodiscard]] bool Filled() const noexcept { return encrypt != nullptr && decrypt != nullptr; }
    [[nodiscard]] bool AnyFilled() const noexcept {
        return encrypt != nullptr || decrypt != nullptr;
    }
};

// Releases a key object whatever its algorithm; ignores null.
void ReleaseKey(CipherKeyObject* key) noexcept;
// Releases both slots and empties them.
void ReleaseKeySlots(ContentKeySlots& slots) noexcept;

// Releases a pair of slots at the end of a scope.
class ScopedKeySlots {
  public:
    ScopedKeySlots() = default;
    ScopedKeySlots(const ScopedKeySlots&) = delete;
    ScopedKeySlots& operator=(const ScopedKeySlots&) = delete;
    ~ScopedKeySlots() { ReleaseKeySlots(slots); }
    ContentKeySlots slots;
};

// An encrypting and a decrypting object of the same key (password keys).
struct KeyPair {
    CipherKeyPtr encrypt;
    CipherKeyPtr decrypt;
};

inline constexpr std::size_t kDataKeySize = 32;
inline constexpr std::size_t kCheckValueSize = 16;
inline constexpr char kCheckText[] = "Ironvault";  // + 7 zero bytes = the check block

// Key length of an algorithm's adapter: 0 with 16 or 32; 4506 for an algorithm without adapter;
// 4509 when the adapter gives no length; 4526 for a length above 32.
[[nodiscard]] Status ArchiveKeyLength(Algorithm algorithm, int& length);

// Password key bytes (`length` of them are significant). 0; key length failures as above;
// 4538 when the AES-256 derivation fails. For algorithm 15 the process-wide hash choice of the
// derivation is left at SHA-512.
[[nodiscard]] Status DerivePasswordKey(Algorithm algorithm, const char* password,
                                       std::span<const std::uint8_t, 16> keyWrapIv,
                                       std::uint32_t iterationFactor,
                                       std::array<std::uint8_t, 32>& key, int& length);

// Password key objects (both directions). Failures of DerivePasswordKey, or 4509 when a key
// object cannot be made.
[[nodiscard]] Status MakePasswordKeys(Algorithm algorithm, const char* password,
                                      std::span<const std::uint8_t, 16> keyWrapIv,
                                      std::uint32_t iterationFactor, KeyPair& out);

// Data key <-> wrapped data key, AES-CBC under the password key with IV = keyWrapIv (the IV
// argument itself is not changed). `in` and `out` may be the same bytes. 0 or 4510.
[[nodiscard]] Status WrapDataKey(const KeyPair& passwordKeys,
                                 std::span<const std::uint8_t, 16> keyWrapIv,
                                 std::span<const std::uint8_t, kDataKeySize> in,
                                 std::span<std::uint8_t, kDataKeySize> out);
[[nodiscard]] Status UnwrapDataKey(const KeyPair& passwordKeys,
                                   std::span<const std::uint8_t, 16> keyWrapIv,
                                   std::span<const std::uint8_t, kDataKeySize> in,
                                   std::span<std::uint8_t, kDataKeySize> out);

// Content key objects from a data key. Empty slots are filled; a slot already filled is
// released first. 0; 4506/4509/4526 as ArchiveKeyLength; 4509 when an object cannot be made
// (both slots are then empty).
[[nodiscard]] Status MakeContentKeys(Algorithm algorithm,
                                     std::span<const std::uint8_t, kDataKeySize> dataKey,
                                     ContentKeySlots& slots);

// Password keys, unwrapping and content keys for an archive header, into `slots` (which are
// released first if only one of them is filled). On failure both slots are empty.
// 0; 4506 when the header's number names no algorithm; key and derivation failures as above;
// 4510 when unwrapping fails.
[[nodiscard]] Status LoadContentKeys(const ArchiveHeader& header, const char* password,
                                     ContentKeySlots& slots);

// Password check value under a content encryption object. 0 or 4510.
[[nodiscard]] Status ComputeCheckValue(const CipherKeyObject* contentEncrypt,
                                       std::span<std::uint8_t, kCheckValueSize> out);

// AES-CBC with an all-zero IV, in the object's direction (encrypting or decrypting object),
// in place or from `in` to `out` (same length, a multiple of 16). Length 0 succeeds.
// 0 or 4510 (also for a null object, an unknown algorithm or a bad length).
[[nodiscard]] Status CryptZeroIv(const CipherKeyObject* key, std::span<const std::uint8_t> in,
                                 std::span<std::uint8_t> out);
[[nodiscard]] inline Status CryptZeroIv(const CipherKeyObject* key, std::span<std::uint8_t> data) {
    return CryptZeroIv(key, std::span<const std::uint8_t>(data), data);
}

// Random bytes for keys, IVs and identifiers. The first request of the process sets the
// generator's warm-up to one second. 0 or the generator's status (n at most 128).
[[nodiscard]] Status EngineRandom(std::span<std::uint8_t> out);

// Runs the warm-up of the first EngineRandom request on a thread of its own while it lives (see
// srnd::BackgroundWarmup): an operation that will need random bytes starts it before the work
// that needs none, such as scanning folders and compressing.
class EngineRandomWarmup {
  public:
    EngineRandomWarmup();

  private:
    // Sets the warm-up duration of EngineRandom before the thread starts.
    struct Duration {
        Duration();
    };
    Duration duration_;
    srnd::BackgroundWarmup warmup_;
};

// A new archive identifier: a version-4 GUID from 16 random bytes, formatted with
// "%8.8X%4.4X%4.4X%8.8s " (first 32-bit field, the two 16-bit fields, the last 8 bytes as
// characters up to the first zero byte, right-aligned in eight), zero-padded to 26 bytes. 0 or the
// generator's status.
[[nodiscard]] Status NewArchiveIdentifier(std::array<char, 26>& out);
// The identifier text of given GUID bytes (fields little-endian, as the platform stores them).
[[nodiscard]] std::array<char, 26> FormatArchiveIdentifier(std::span<const std::uint8_t, 16> guid);

// Encryption of a memory buffer under a password (used by the password history).
// -2: length out of range; -6: out buffer too small (outLength receives the size needed).
inline constexpr Status kUtilBadLength = -2;
inline constexpr Status kUtilOutTooSmall = -6;

// Rounds length up to 16 (zero padding); rounded length above 524288 -> -2; outLength (in: room
// in out, out: bytes written) smaller than the rounded length -> -6 with outLength set to it.
// An empty keySlot gets the password's encrypting key object (AES-128: salt = iv, factor 2000;
// AES-256: zero salt); a filled one is used as is. iv is the CBC chaining value and ends as the
// last ciphertext block. `algorithm` is only looked at when a key is made: nothing there (a
// stored number that names no algorithm) fails as an unknown algorithm. Failures: the key
// derivation's status (4506, 4509, 4526, 4538), reported as "Error creating a key value"; 4510
// reported as "Error enryption data".
[[nodiscard]] Status EncryptArchiveData(std::optional<Algorithm> algorithm,
                                        const std::uint8_t* data, std::size_t length,
                                        const char* password, CipherKeyObject*& keySlot,
                                        std::uint8_t iv[16], std::uint8_t* out,
                                        std::size_t& outLength);

// length must be a multiple of 16 and at most 524288, and copyLength at most length, else -2.
// An empty keySlot gets the password's decrypting key object. Copies copyLength bytes of the
// plaintext to out. Failures as for EncryptArchiveData.
[[nodiscard]] Status DecryptArchiveData(std::optional<Algorithm> algorithm,
                                        const std::uint8_t* data, std::size_t length,
                                        const char* password, CipherKeyObject*& keySlot,
                                        std::uint8_t iv[16], std::uint8_t* out,
                                        std::size_t copyLength);

}  // namespace sc
