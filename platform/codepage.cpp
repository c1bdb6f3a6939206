#include "platform/codepage.h"

#include <array>
#include <cstdint>

namespace sc::codepage {
namespace {

// Windows-1252 bytes 0x80..0x9F; the five undefined bytes keep their C1 control code points.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

constexpr std::array<char16_t, 256> MakeToUnicode() {
    std::array<char16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) t[b] = static_cast<char16_t>(b);
    for (unsigned b = 0; b < 32; ++b) t[0x80 + b] = kHigh[b];
    return t;
}
constexpr std::array<char16_t, 256> kToUnicode = MakeToUnicode();

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 byte for a code point, or -1.
constexpr int ToAnsi(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (unsigned b = 0; b < 32; ++b) {
        if (kHigh[b] == cp) return static_cast<int>(0x80 + b);
    }
    return -1;
}
static_assert(ToAnsi(0x20AC) == 0x80 && ToAnsi(0x8D) == 0x8D && ToAnsi(0x80) == -1);

// Decodes one character at `i` and advances past it. An invalid sequence yields false and
// advances over its maximal valid prefix (at least one byte), so each bad sequence is one error.
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i++);
    if (lead < 0x80) {
        cp = lead;
        return true;
    }
    unsigned extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;  // overlong
        if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;  // overlong
        if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return false;
    }
    for (unsigned k = 0; k < extra; ++k) {
        if (i >= s.size()) return false;
        const unsigned char c = byte(i);
        if (k == 0 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return false;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    return true;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 3);
    for (const char c : ansi) AppendUtf8(out, kToUnicode[static_cast<unsigned char>(c)]);
    return out;
}

bool Utf8ToAnsi(std::string_view utf8, std::string& out) {
    out.clear();
    out.reserve(utf8.size());
    bool ok = true;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const int b = DecodeUtf8(utf8, i, cp) ? ToAnsi(cp) : -1;
        if (b < 0) {
            ok = false;
            out.push_back('?');
        } else {
            out.push_back(static_cast<char>(b));
        }
    }
    return ok;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
    std::u16string out;
    out.reserve(ansi.size());
    for (const char c : ansi) out.push_back(kToUnicode[static_cast<unsigned char>(c)]);
    return out;
}

bool Utf8ToUtf16(std::string_view utf8, std::u16string& out) {
    out.clear();
    out.reserve(utf8.size());
    bool ok = true;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        if (!DecodeUtf8(utf8, i, cp)) {
            ok = false;
            cp = kReplacement;
        }
        AppendUtf16(out, cp);
    }
    return ok;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size() * 3);
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = utf16[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

bool IsValidUtf8(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        if (!DecodeUtf8(utf8, i, cp)) return false;
    }
    return true;
}

}  // namespace sc::codepage
