#pragma once
// Bounded string and memory routines for fixed-size fields. Null pointers and zero sizes do
// nothing; no routine writes outside the size it is given.
#include <cstddef>

namespace sc::mem {

// Zero-fills all of dst[0..size), then copies at most size-1 characters of src.
void StrCopy(char* dst, std::size_t size, const char* src) noexcept;

// Appends at most size-1-strlen(dst) characters, keeping the terminator. A dst without a
// terminator inside size is left alone.
void StrAppend(char* dst, std::size_t size, const char* src) noexcept;

// Copies min(dstSize, count) bytes (overlap allowed); returns the number copied.
std::size_t MemCopy(void* dst, std::size_t dstSize, const void* src, std::size_t count) noexcept;

// Fills min(size, count) bytes with value; returns the number filled.
std::size_t MemFill(void* dst, std::size_t size, unsigned char value, std::size_t count) noexcept;

// Fills size-1 bytes with value and puts a zero byte last.
void BufClear(void* buf, std::size_t size, unsigned char value) noexcept;

// In place, for 8-bit OEM (code page 437) text: a-z become A-Z, and the lower-case letters
// 0x81 0x82 0x84 0x86 0x87 0x91 0x94 0xA4 become 0x9A 0x90 0x8E 0x8F 0x80 0x92 0x99 0xA5.
void PathUpper(char* text) noexcept;

// In place, for UTF-8 text: only a-z change, so multibyte sequences stay intact.
void PathUpperUtf8(char* text) noexcept;

}  // namespace sc::mem
