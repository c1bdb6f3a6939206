#include "crypto/cpu_features.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if SC_CRYPTO_X86
#include <cpuid.h>
#endif

namespace sc::crypto_detail {
namespace {

struct CpuSupport {
    bool aes = false;
    bool sha = false;
};

CpuSupport Detect() noexcept {
    CpuSupport support;
#if SC_CRYPTO_X86
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return support;
    const bool sse2 = (d & (1u << 26)) != 0;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    const bool aesni = (c & (1u << 25)) != 0;
    const bool base = sse2 && ssse3 && sse41;
    support.aes = base && aesni;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) support.sha = base && (b & (1u << 29)) != 0;
#endif
    return support;
}

const CpuSupport& Cpu() noexcept {
    static const CpuSupport support = Detect();
    return support;
}

bool EnvironmentForcesPortable() noexcept {
    static const bool forced = [] {
        const char* value = std::getenv("SC_CRYPTO_FORCE_PORTABLE");
        return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
    }();
    return forced;
}

// -1: as the environment says; 0 or 1: set by the test hook.
std::atomic<int> gForced{-1};

bool Forced() noexcept {
    const int forced = gForced.load(std::memory_order_relaxed);
    return forced < 0 ? EnvironmentForcesPortable() : forced == 1;
}

}  // namespace

bool CpuHasAes() noexcept {
    return Cpu().aes;
}

bool CpuHasSha1() noexcept {
    return Cpu().sha;
}

bool UseAesHardware() noexcept {
    return Cpu().aes && !Forced();
}

bool UseSha1Hardware() noexcept {
    return Cpu().sha && !Forced();
}

void ForcePortable(bool force) noexcept {
    gForced.store(force ? 1 : 0, std::memory_order_relaxed);
}

void ResetForcePortable() noexcept {
    gForced.store(-1, std::memory_order_relaxed);
}

}  // namespace sc::crypto_detail
