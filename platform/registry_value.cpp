#include "platform/registry_value.h"

#include "platform/secure_memory.h"

namespace sc::reg {

Value& Value::operator=(const Value& other) {
    if (this != &other) {
        Wipe();
        type_ = other.type_;
        data_ = other.data_;
    }
    return *this;
}

Value& Value::operator=(Value&& other) noexcept {
    if (this != &other) {
        Wipe();
        type_ = other.type_;
        data_ = std::move(other.data_);
        other.data_.clear();
    }
    return *this;
}

Value::~Value() {
    Wipe();
}

void Value::Wipe() noexcept {
    sc::SecureZero(data_.data(), data_.size());
    data_.clear();
}

Value Value::Dword(std::uint32_t v) {
    return Value(kTypeDword,
                 {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                  static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
}

Value Value::String(std::string_view utf8) {
    return Value(kTypeString, std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
}

Value Value::Binary(std::span<const std::uint8_t> bytes) {
    return Value(kTypeBinary, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::optional<std::uint32_t> Value::AsDword() const {
    if (type_ != kTypeDword || data_.size() != 4) return std::nullopt;
    return static_cast<std::uint32_t>(data_[0]) | static_cast<std::uint32_t>(data_[1]) << 8 |
           static_cast<std::uint32_t>(data_[2]) << 16 | static_cast<std::uint32_t>(data_[3]) << 24;
}

std::optional<std::string> Value::AsString() const {
    if (type_ != kTypeString && type_ != kTypeExpandString) return std::nullopt;
    return std::string(data_.begin(), data_.end());
}

}  // namespace sc::reg
