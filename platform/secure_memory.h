#pragma once
// Wiping of secrets and a zero-filled buffer that wipes itself on release.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace sc {

// Not optimised away: the store goes through a volatile pointer.
inline void SecureZero(void* data, std::size_t size) noexcept {
    if (data == nullptr) return;
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) *p++ = 0;
}

inline void SecureZero(std::string& s) noexcept {
    SecureZero(s.data(), s.size());
    s.clear();
}

// Heap buffer, zero-filled on allocation, wiped before it is freed.
class SecureBuffer {
  public:
    SecureBuffer() = default;
    explicit SecureBuffer(std::size_t size) : bytes_(size, 0) {}
    SecureBuffer(const SecureBuffer&) = delete;
    SecureBuffer& operator=(const SecureBuffer&) = delete;
    SecureBuffer(SecureBuffer&& other) noexcept : bytes_(std::move(other.bytes_)) {}
    SecureBuffer& operator=(SecureBuffer&& other) noexcept {
        if (this != &other) {
            Wipe();
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecureBuffer() { Wipe(); }

    void Wipe() noexcept { SecureZero(bytes_.data(), bytes_.size()); }
    std::uint8_t* data() noexcept { return bytes_.data(); }
    const std::uint8_t* data() const noexcept { return bytes_.data(); }
    std::size_t size() const noexcept { return bytes_.size(); }
    std::span<std::uint8_t> span() noexcept { return bytes_; }
    std::span<const std::uint8_t> span() const noexcept { return bytes_; }
    std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }
    const std::uint8_t& operator[](std::size_t i) const noexcept { return bytes_[i]; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace sc
