#pragma once
// An owned POSIX locale object for the categories of a mask, for formatting by a named locale
// without touching the process's global one.
#include <locale.h>

#include <clocale>

namespace sc::app {

class LocaleHandle {
  public:
    // Holds nothing (Get() is locale_t{}) when the system has no locale of that name.
    LocaleHandle(int mask, const char* name) : locale_(newlocale(mask, name, locale_t{})) {}
    ~LocaleHandle() {
        if (locale_ != locale_t{}) freelocale(locale_);
    }
    LocaleHandle(const LocaleHandle&) = delete;
    LocaleHandle& operator=(const LocaleHandle&) = delete;
    [[nodiscard]] locale_t Get() const { return locale_; }

  private:
    locale_t locale_;
};

}  // namespace sc::app
