#include "engine/format/mem.h"

#include <cstring>

namespace sc::mem {

void StrCopy(char* dst, std::size_t size, const char* src) noexcept {
    if (dst == nullptr || src == nullptr || size == 0) return;
    std::memset(dst, 0, size);
    std::memcpy(dst, src, strnlen(src, size - 1));
}

void StrAppend(char* dst, std::size_t size, const char* src) noexcept {
    if (dst == nullptr || src == nullptr || size == 0) return;
    const std::size_t used = strnlen(dst, size);
    if (used >= size) return;  // no terminator inside the field: leave it alone
    const std::size_t n = strnlen(src, size - 1 - used);
    std::memcpy(dst + used, src, n);
    dst[used + n] = '\0';
}

std::size_t MemCopy(void* dst, std::size_t dstSize, const void* src, std::size_t count) noexcept {
    if (dst == nullptr || src == nullptr) return 0;
    const std::size_t n = count < dstSize ? count : dstSize;
    if (n != 0) std::memmove(dst, src, n);
    return n;
}

std::size_t MemFill(void* dst, std::size_t size, unsigned char value, std::size_t count) noexcept {
    if (dst == nullptr) return 0;
    const std::size_t n = count < size ? count : size;
    if (n != 0) std::memset(dst, value, n);
    return n;
}

void BufClear(void* buf, std::size_t size, unsigned char value) noexcept {
    if (buf == nullptr || size == 0) return;
    auto* p = static_cast<unsigned char*>(buf);
    std::memset(p, value, size - 1);
    p[size - 1] = 0;
}

namespace {

constexpr unsigned char OemUpper(unsigned char c) noexcept {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 'a' + 'A');
    switch (c) {
        case 0x81:
            return 0x9A;
        case 0x82:
            return 0x90;
        case 0x84:
            return 0x8E;
        case 0x86:
            return 0x8F;
        case 0x87:
            return 0x80;
        case 0x91:
            return 0x92;
        case 0x94:
            return 0x99;
        case 0xA4:
            return 0xA5;
        default:
            return c;
    }
}

}  // namespace

void PathUpper(char* text) noexcept {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) {
        *text = static_cast<char>(OemUpper(static_cast<unsigned char>(*text)));
    }
}

void PathUpperUtf8(char* text) noexcept {
    if (text == nullptr) return;
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

}  // namespace sc::mem
