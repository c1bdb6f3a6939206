#pragma once
// printf-style formatting of user-visible texts, never reading past the arguments given.
//
// A text is copied with each directive replaced by the next argument: "%%" is a percent sign,
// a '%' that does not start a directive is shown as it is, and a directive without an argument
// left formats as nothing. Which directives a text may hold is a FormatRules: the full set
// (kPrintfRules) is %s (text), %d/%i/%u/%x/%X/%c (integer) with the flags '-', '0', '+', ' ',
// '#', a width and a precision; the plain set (kPlainRules) is %s and %d alone. An integer given
// for %s, or text for an integer directive, is shown as it is.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace sc {

// One argument of a formatted text. It refers to text it is given: the text must outlive it.
class FormatArg {
  public:
    template <class T>
    requires std::is_integral_v<T> FormatArg(T v)
        : isText_(false), number_(static_cast<long long>(v)) {}
    FormatArg(std::string_view s) : isText_(true), text_(s) {}
    FormatArg(const char* s) : isText_(true), text_(s != nullptr ? s : "") {}
    FormatArg(const std::string& s) : isText_(true), text_(s) {}

    bool isText() const noexcept { return isText_; }
    long long number() const noexcept { return number_; }
    std::string_view text() const noexcept { return text_; }

  private:
    bool isText_;
    long long number_ = 0;
    std::string_view text_;
};

// The directives a text may hold.
struct FormatRules {
    // Conversion characters that take an argument.
    std::string_view conversions;
    // Whether flags, a width and a precision may stand between '%' and the conversion.
    bool modifiers;
};
inline constexpr FormatRules kPrintfRules{"diuxXcs", true};
inline constexpr FormatRules kPlainRules{"sd", false};

// Widths and precisions above this count as this.
inline constexpr std::size_t kMaxFormatWidth = 10000;

// Largest length <= limit that does not end inside a UTF-8 sequence of `s`.
[[nodiscard]] std::size_t Utf8Cut(std::string_view s, std::size_t limit);

// `format` with its directives replaced by `args`, cut to `maxBytes` (never inside a UTF-8
// sequence).
[[nodiscard]] std::string FormatPrintf(std::string_view format, std::span<const FormatArg> args,
                                       const FormatRules& rules = kPrintfRules,
                                       std::size_t maxBytes = std::string::npos);

// The argument-taking directives of a text in order, e.g. {"%s", "%d"} for "File %s, %d %%".
// Nothing when the text holds a '%' that does not start a directive (such as "%n" or a lone '%'
// at the end).
[[nodiscard]] std::optional<std::vector<std::string>> ConversionDirectives(
    std::string_view text, const FormatRules& rules = kPrintfRules);

}  // namespace sc
