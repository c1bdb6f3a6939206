#pragma once
// Conversions between Windows-1252 ("ANSI") text, UTF-8 and UTF-16.
//
// Every one of the 256 ANSI bytes has a code point: the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so any byte string
// survives ANSI -> Unicode -> ANSI unchanged.
#include <string>
#include <string_view>

namespace sc::codepage {

// Total: every byte maps.
std::string AnsiToUtf8(std::string_view ansi);

// Returns false when `utf8` is not valid UTF-8 or holds a character Windows-1252 cannot
// represent. `out` is always filled: each unrepresentable character, and each invalid sequence,
// becomes '?'.
[[nodiscard]] bool Utf8ToAnsi(std::string_view utf8, std::string& out);

// UTF-16 code units (all in the BMP); the caller chooses the byte order when serialising.
std::u16string AnsiToUtf16(std::string_view ansi);

// Returns false on invalid UTF-8 (overlong forms, surrogates, values above U+10FFFF, truncated
// sequences); `out` then holds U+FFFD for each bad sequence. Supplementary characters become
// surrogate pairs.
[[nodiscard]] bool Utf8ToUtf16(std::string_view utf8, std::u16string& out);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Appends the UTF-8 bytes of one code point (no check: the caller gives a valid one).
void AppendUtf8(std::string& out, char32_t cp);

// Strict: rejects overlong forms, encoded surrogates and values above U+10FFFF.
bool IsValidUtf8(std::string_view utf8);

}  // namespace sc::codepage
