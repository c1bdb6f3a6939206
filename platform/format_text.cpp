#include "platform/format_text.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace sc {
namespace {

bool IsContinuationByte(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

struct Directive {
    bool left = false, zero = false, plus = false, space = false, alt = false;
    std::size_t width = 0;
    std::optional<std::size_t> precision;
    char conversion = 0;
    std::size_t length = 0;  // characters from '%' through the conversion character
};

std::size_t ReadNumber(std::string_view s, std::size_t& i) {
    std::size_t v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        v = std::min<std::size_t>(v * 10 + static_cast<std::size_t>(s[i] - '0'), kMaxFormatWidth);
        ++i;
    }
    return v;
}

// Parses the directive that starts at s[start] == '%' (and is not "%%").
std::optional<Directive> ParseDirective(std::string_view s, std::size_t start,
                                        const FormatRules& rules) {
    Directive directive;
    std::size_t i = start + 1;
    if (rules.modifiers) {
        for (; i < s.size(); ++i) {
            const char c = s[i];
            if (c == '-')
                directive.left = true;
            else if (c == '0')
                directive.zero = true;
            else if (c == '+')
                directive.plus = true;
            else if (c == ' ')
                directive.space = true;
            else if (c == '#')
                directive.alt = true;
            else
                break;
        }
        directive.width = ReadNumber(s, i);
        if (i < s.size() && s[i] == '.') {
            ++i;
            directive.precision = ReadNumber(s, i);
        }
    }
    if (i >= s.size()) return std::nullopt;
    const char conv = s[i];
    if (rules.conversions.find(conv) == std::string_view::npos) return std::nullopt;
    directive.conversion = conv;
    directive.length = i + 1 - start;
    return directive;
}

void Pad(std::string& out, std::size_t count, char c) {
    out.append(count, c);
}

void AppendNumber(std::string& out, const Directive& directive, long long value) {
    std::string sign;
    std::string prefix;
    unsigned long long magnitude = 0;
    int base = 10;
    bool upper = false;
    if (directive.conversion == 'd' || directive.conversion == 'i') {
        if (value < 0) {
            sign = "-";
            magnitude = 0ull - static_cast<unsigned long long>(value);
        } else {
            magnitude = static_cast<unsigned long long>(value);
            if (directive.plus)
                sign = "+";
            else if (directive.space)
                sign = " ";
        }
    } else {
        // A negative int shows as the unsigned 32-bit value, as printf shows it.
        magnitude =
            value < 0 ? static_cast<std::uint32_t>(value) : static_cast<unsigned long long>(value);
        if (directive.conversion != 'u') {
            base = 16;
            upper = directive.conversion == 'X';
            if (directive.alt && magnitude != 0) prefix = upper ? "0X" : "0x";
        }
    }
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, base);
    std::string digits(buf, res.ptr);
    if (upper)
        std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) {
            return (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
        });
    if (directive.precision) {
        if (*directive.precision == 0 && magnitude == 0) digits.clear();
        if (digits.size() < *directive.precision)
            digits.insert(0, *directive.precision - digits.size(), '0');
    }
    const std::size_t body = sign.size() + prefix.size() + digits.size();
    const std::size_t fill = directive.width > body ? directive.width - body : 0;
    if (directive.left) {
        out += sign + prefix + digits;
        Pad(out, fill, ' ');
    } else if (directive.zero && !directive.precision) {
        out += sign + prefix;
        Pad(out, fill, '0');
        out += digits;
    } else {
        Pad(out, fill, ' ');
        out += sign + prefix + digits;
    }
}

void AppendText(std::string& out, const Directive& directive, std::string_view text) {
    if (directive.precision) text = text.substr(0, Utf8Cut(text, *directive.precision));
    const std::size_t fill = directive.width > text.size() ? directive.width - text.size() : 0;
    if (!directive.left) Pad(out, fill, ' ');
    out += text;
    if (directive.left) Pad(out, fill, ' ');
}

}  // namespace

std::size_t Utf8Cut(std::string_view s, std::size_t limit) {
    if (s.size() <= limit) return s.size();
    std::size_t n = limit;
    while (n > 0 && IsContinuationByte(static_cast<unsigned char>(s[n]))) --n;
    return n;
}

std::string FormatPrintf(std::string_view format, std::span<const FormatArg> args,
                         const FormatRules& rules, std::size_t maxBytes) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size() && out.size() <= maxBytes;) {
        if (format[i] != '%') {
            const std::size_t end = std::min(format.find('%', i), format.size());
            out.append(format.substr(i, end - i));
            i = end;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        const auto directive = ParseDirective(format, i, rules);
        if (!directive) {  // not a directive: shown as it is
            out += '%';
            ++i;
            continue;
        }
        i += directive->length;
        if (next >= args.size()) continue;
        const FormatArg& arg = args[next++];
        if (directive->conversion == 's') {
            if (arg.isText()) {
                AppendText(out, *directive, arg.text());
            } else {
                Directive d = *directive;
                d.conversion = 'd';
                d.precision.reset();
                AppendNumber(out, d, arg.number());
            }
        } else if (directive->conversion == 'c') {
            const std::string c = arg.isText()
                                      ? std::string(arg.text().substr(0, Utf8Cut(arg.text(), 1)))
                                      : std::string(1, static_cast<char>(arg.number()));
            Directive s = *directive;
            s.precision.reset();
            AppendText(out, s, c);
        } else if (arg.isText()) {
            Directive s = *directive;
            s.precision.reset();
            AppendText(out, s, arg.text());
        } else {
            AppendNumber(out, *directive, arg.number());
        }
    }
    out.resize(Utf8Cut(out, maxBytes));
    return out;
}

std::optional<std::vector<std::string>> ConversionDirectives(std::string_view text,
                                                             const FormatRules& rules) {
    std::vector<std::string> directives;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        const auto directive = ParseDirective(text, i, rules);
        if (!directive) return std::nullopt;
        directives.emplace_back(text.substr(i, directive->length));
        i += directive->length - 1;
    }
    return directives;
}

}  // namespace sc
