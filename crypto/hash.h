#pragma once
// SHA-1, MD5 and the SHA-2 family (SHA-256/384/512). Contexts wipe their state on destruction.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status.h"

namespace sc {

inline constexpr std::size_t SHA1_DIGEST_SIZE = 20;
inline constexpr std::size_t MD5_DIGEST_SIZE = 16;
inline constexpr std::size_t SHA256_DIGEST_SIZE = 32;
inline constexpr std::size_t SHA384_DIGEST_SIZE = 48;
inline constexpr std::size_t SHA512_DIGEST_SIZE = 64;

// Incremental SHA-1. After Final the context starts a new message.
class Sha1Context {
  public:
    Sha1Context() noexcept { Reset(); }
    ~Sha1Context();
    Sha1Context(const Sha1Context&) = default;
    Sha1Context& operator=(const Sha1Context&) = default;

    void Reset() noexcept;
    void Update(const void* data, std::size_t length) noexcept;
    void Update(std::span<const std::uint8_t> data) noexcept { Update(data.data(), data.size()); }
    void Final(std::uint8_t out[SHA1_DIGEST_SIZE]) noexcept;

  private:
    std::uint32_t state_[5];
    std::uint64_t bitCount_;
    std::uint8_t buffer_[64];
    std::size_t fill_;
};

// Incremental MD5. After Final the context starts a new message.
class Md5Context {
  public:
    Md5Context() noexcept { Reset(); }
    ~Md5Context();
    Md5Context(const Md5Context&) = default;
    Md5Context& operator=(const Md5Context&) = default;

    void Reset() noexcept;
    void Update(const void* data, std::size_t length) noexcept;
    void Update(std::span<const std::uint8_t> data) noexcept { Update(data.data(), data.size()); }
    void Final(std::uint8_t out[MD5_DIGEST_SIZE]) noexcept;

  private:
    std::uint32_t state_[4];
    std::uint64_t byteCount_;
    std::uint8_t buffer_[64];
};

// One-shot digests. They cannot fail and always return 0; the status result keeps the call
// shape of the other primitives.
Status Sha1Digest(const void* data, std::size_t length,
                  std::uint8_t out[SHA1_DIGEST_SIZE]) noexcept;
Status Md5Digest(const void* data, std::size_t length, std::uint8_t out[MD5_DIGEST_SIZE]) noexcept;

inline Status Sha1Digest(std::span<const std::uint8_t> data,
                         std::span<std::uint8_t, SHA1_DIGEST_SIZE> out) noexcept {
    return Sha1Digest(data.data(), data.size(), out.data());
}
inline Status Md5Digest(std::span<const std::uint8_t> data,
                        std::span<std::uint8_t, MD5_DIGEST_SIZE> out) noexcept {
    return Md5Digest(data.data(), data.size(), out.data());
}

// SHA-2 context; the digest size is chosen by Sha2Begin. SHA-256 keeps its 32-bit words in the
// low halves of `state` and uses only 64 bytes of `buffer`.
struct Sha2Context {
    std::size_t digestSize = 0;  // 32, 48 or 64 once begun
    std::uint64_t state[8] = {};
    std::uint64_t countLow = 0;  // bytes hashed so far, 128-bit
    std::uint64_t countHigh = 0;
    std::uint8_t buffer[128] = {};

    Sha2Context() = default;
    ~Sha2Context();
    Sha2Context(const Sha2Context&) = default;
    Sha2Context& operator=(const Sha2Context&) = default;
};

// 0; -1 for a size other than 32/256 (SHA-256), 48/384 (SHA-384), 64/512 (SHA-512), in which
// case the context is left untouched and must not be used.
[[nodiscard]] Status Sha2Begin(int digestSize, Sha2Context* context) noexcept;
void Sha2Update(const void* data, std::size_t length, Sha2Context* context) noexcept;
// Writes context->digestSize bytes.
void Sha2End(std::uint8_t* out, Sha2Context* context) noexcept;

}  // namespace sc
