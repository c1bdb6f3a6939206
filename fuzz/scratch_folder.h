#pragma once
// A private scratch folder for one fuzz target, made at first use and removed at exit.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace sc::fuzz {

namespace detail {
// Plain storage: the exit handler may run after static objects are gone.
inline char scratchDir[] = "/tmp/sc_fuzz.XXXXXX";

inline void RemoveScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(scratchDir, ignored);
}
}  // namespace detail

inline std::filesystem::path Scratch() {
    static const bool made = [] {
        if (mkdtemp(detail::scratchDir) == nullptr) abort();
        std::atexit(detail::RemoveScratch);
        return true;
    }();
    (void)made;
    return std::filesystem::path(detail::scratchDir);
}

}  // namespace sc::fuzz
