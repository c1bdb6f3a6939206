#pragma once
// The machinery shared by every status domain: each domain is an enum class whose enumerators
// carry the numbers written to logs and shown to users, listed once in an X-macro
//   X(enumerator, number, "short developer description")
// from which the enum, the list of all its enumerators and its std::error_category follow.
// The descriptions are for logs and debuggers; what a user reads stays in the string tables.
#include <cstddef>
#include <span>
#include <string>
#include <system_error>

namespace sc {

template <class E>
struct ErrorInfo {
    constexpr ErrorInfo(int number, const char* text) noexcept
        : value(static_cast<E>(number)), description(text) {}
    E value;
    const char* description;
};

// Expanders of a domain list: the enumerators, and the entries of its ErrorInfo array.
#define SC_ERROR_ENUMERATOR(name, number, description) name = number,
#define SC_ERROR_INFO(name, number, description) {number, description},

// True when no number appears twice in a domain's list.
template <class E, std::size_t N>
constexpr bool DistinctValues(const ErrorInfo<E> (&list)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (list[i].value == list[j].value) return false;
        }
    }
    return true;
}

// A domain's category: its name and the descriptions of its list. A number outside the list
// is described as "<name> status <number>".
template <class E>
class ErrorDomainCategory final : public std::error_category {
  public:
    ErrorDomainCategory(const char* name, std::span<const ErrorInfo<E>> list) noexcept
        : name_(name), list_(list) {}

    [[nodiscard]] const char* name() const noexcept override { return name_; }

    [[nodiscard]] std::string message(int value) const override {
        for (const ErrorInfo<E>& info : list_) {
            if (static_cast<int>(info.value) == value) return info.description;
        }
        return std::string(name_) + " status " + std::to_string(value);
    }

  private:
    const char* name_;
    std::span<const ErrorInfo<E>> list_;
};

}  // namespace sc
