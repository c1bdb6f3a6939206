#pragma once
// A value of the settings hives: its type code and raw data.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sc::reg {

enum class Hive { CurrentUser, LocalMachine };

// Type codes as the registry numbers them.
inline constexpr std::uint32_t kTypeString = 1;        // REG_SZ
inline constexpr std::uint32_t kTypeExpandString = 2;  // REG_EXPAND_SZ
inline constexpr std::uint32_t kTypeBinary = 3;        // REG_BINARY
inline constexpr std::uint32_t kTypeDword = 4;         // REG_DWORD

// Data layout by type: DWORD = 4 bytes little-endian; strings (1, 2) = UTF-8 bytes without a
// terminator; anything else = raw bytes. The data is wiped when the value is released, since
// binary values may hold a stored password.
class Value {
  public:
    Value() = default;
    Value(std::uint32_t type, std::vector<std::uint8_t> data)
        : type_(type), data_(std::move(data)) {}
    Value(const Value& other) : type_(other.type_), data_(other.data_) {}
    Value(Value&& other) noexcept : type_(other.type_), data_(std::move(other.data_)) {
        other.data_.clear();
    }
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    static Value Dword(std::uint32_t v);
    static Value String(std::string_view utf8);
    static Value Binary(std::span<const std::uint8_t> bytes);

    std::uint32_t type() const noexcept { return type_; }
    std::size_t size() const noexcept { return data_.size(); }
    std::span<const std::uint8_t> data() const noexcept { return data_; }

    // A DWORD of exactly 4 bytes, else nothing.
    std::optional<std::uint32_t> AsDword() const;
    // Type 1 or 2, else nothing.
    std::optional<std::string> AsString() const;

    bool operator==(const Value& other) const {
        return type_ == other.type_ && data_ == other.data_;
    }

  private:
    void Wipe() noexcept;

    std::uint32_t type_ = kTypeBinary;
    std::vector<std::uint8_t> data_;
};

struct NamedValue {
    std::string name;  // "" is the key's default value
    Value value;
};

// Limits that keep hostile files and arguments bounded.
inline constexpr std::size_t kMaxKeyNameChars = 255;  // one path component, in code points
inline constexpr std::size_t kMaxKeyDepth = 512;      // path components
inline constexpr std::size_t kMaxValueNameBytes = 16383;
inline constexpr std::size_t kMaxValueDataBytes = 1u << 20;
inline constexpr std::size_t kMaxHiveFileBytes = 16u << 20;

}  // namespace sc::reg
