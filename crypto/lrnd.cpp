// Alternating-step generator: register 1 clocks either register 2 or register 3, and the output
// bit is the xor of the last outputs of registers 2 and 3.
#include <cstring>

#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "platform/entropy.h"
#include "platform/errlog.h"
#include "platform/secure_memory.h"

namespace sc::lrnd {
namespace {

constexpr const char* kModule = "LRND";

struct Registers {
    std::uint32_t lsfr1 = 0;
    std::uint32_t lsfr2[2] = {};  // W0 (high), W1 (low)
    std::uint32_t lsfr3[2] = {};
};

struct State {
    Registers regs;
    int last2 = 0;
    int last3 = 0;
    int lastBit = 0;
    bool alreadyInit = false;  // fAlreadyInit
};

State gState;

std::uint8_t SeedByte(const std::uint8_t* seed, std::size_t length) {
    const std::uint8_t picked = seed[static_cast<std::size_t>(random_detail::Rand()) % length];
    return static_cast<std::uint8_t>(picked ^ (random_detail::Rand() & 0xFF));
}

std::uint32_t SeedWord(const std::uint8_t* seed, std::size_t length) {
    std::uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word |= std::uint32_t{SeedByte(seed, length)} << (8 * k);
    return word;
}

}  // namespace

namespace detail {

int StepLsfr1(std::uint32_t& word) noexcept {
    const int out = static_cast<int>(word & 1);
    const std::uint32_t f = ((word >> 6) ^ (word >> 2)) & 1;
    word >>= 1;
    if (f != 0) {
        word |= 0x40;
    } else {
        word &= 0x3F;
    }
    return out;
}

int StepLsfr2(std::uint32_t& w0, std::uint32_t& w1) noexcept {
    const int out = static_cast<int>(w1 & 1);
    const std::uint32_t f = ((w0 >> 31) ^ (w1 >> 3) ^ (w1 >> 2) ^ w1) & 1;
    w1 = (w1 >> 1) | (w0 << 31);
    w0 = (w0 >> 1) | (f << 31);
    return out;
}

int StepLsfr3(std::uint32_t& w0, std::uint32_t& w1) noexcept {
    const int out = static_cast<int>(w1 & 1);
    const std::uint32_t f = ((w0 >> 27) ^ w1) & 1;
    w1 = (w1 >> 1) | (w0 << 31);
    w0 >>= 1;
    if (f != 0) {
        w0 |= 0x08000000;
    } else {
        w0 &= 0x07FFFFFF;
    }
    return out;
}

Status InitWithCounters(const std::uint8_t* seed, std::size_t length, std::uint64_t first,
                        std::uint64_t second) {
    if (seed == nullptr || length == 0) {
        ErrLogWrite(1, kModule, "_Init", 2, DTWERR_ILLEGAL_ARGUMENT,
                    "pabSeed == NULL || ulSeedLength == 0");
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    random_detail::Srand(static_cast<std::uint32_t>(first));
    for (std::uint64_t k = 0; k < (second & 0x7F); ++k) (void)random_detail::Rand();

    // Filled aside and taken over only when every register is usable, so a failed reseed
    // leaves the earlier state intact.
    Registers regs;
    regs.lsfr1 = SeedWord(seed, length);
    if (regs.lsfr1 == 0) {
        SecureZero(&regs, sizeof regs);
        ErrLogWrite(1, kModule, "_Init", 3, DTWERR_ILLEGAL_ARGUMENT,
                    "Init von LSFR1 == 0x0, 0x0, ...0x0");
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    regs.lsfr2[0] = SeedWord(seed, length);
    regs.lsfr2[1] = SeedWord(seed, length);
    if (regs.lsfr2[0] == 0 && regs.lsfr2[1] == 0) {
        SecureZero(&regs, sizeof regs);
        ErrLogWrite(1, kModule, "_Init", 4, DTWERR_ILLEGAL_ARGUMENT,
                    "Init von LSFR2 == 0x0, 0x0, ...0x0");
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    regs.lsfr3[0] = SeedWord(seed, length);
    regs.lsfr3[1] = SeedWord(seed, length);
    if (regs.lsfr3[0] == 0 && regs.lsfr3[1] == 0) {
        SecureZero(&regs, sizeof regs);
        ErrLogWrite(1, kModule, "_Init", 5, DTWERR_ILLEGAL_ARGUMENT,
                    "Init von LSFR3 == 0x0, 0x0, ...0x0");
        return DTWERR_ILLEGAL_ARGUMENT;
    }

    gState.regs = regs;
    SecureZero(&regs, sizeof regs);
    gState.last2 = 0;
    gState.last3 = 0;
    gState.lastBit = 0;
    gState.alreadyInit = true;
    std::uint8_t discard[256];
    const Status status = GetLocked(discard, sizeof discard);
    SecureZero(discard, sizeof discard);
    return status;
}

Status InitLocked(const std::uint8_t* seed, std::size_t length) {
    if (seed == nullptr || length == 0) return InitWithCounters(seed, length, 0, 0);
    // The counter never fails here, so the "QueryPerformanceCounter() failed" records
    // (lines 6 and 7) cannot occur.
    const std::uint64_t first = entropy::PerformanceCounter();
    const std::uint64_t second = entropy::PerformanceCounter();
    return InitWithCounters(seed, length, first, second);
}

Status GetLocked(std::uint8_t* out, std::size_t n) {
    if (!gState.alreadyInit) {
        ErrLogWrite(2, kModule, "_Get", 1, DTWERR_NOT_INITIALISED, "fAlreadyInit == FALSE");
        return DTWERR_NOT_INITIALISED;
    }
    if (out == nullptr || n == 0) {
        ErrLogWrite(1, kModule, "_Get", 2, DTWERR_ILLEGAL_ARGUMENT,
                    "pabRand == NULL || ulRandLength == 0");
        return DTWERR_ILLEGAL_ARGUMENT;
    }
    Registers& r = gState.regs;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t byte = 0;
        for (int b = 0; b < 8; ++b) {
            if (StepLsfr1(r.lsfr1) == 1) {
                gState.last2 = StepLsfr2(r.lsfr2[0], r.lsfr2[1]);
            } else {
                gState.last3 = StepLsfr3(r.lsfr3[0], r.lsfr3[1]);
            }
            gState.lastBit = gState.last2 ^ gState.last3;
            byte = (byte << 1) | static_cast<std::uint32_t>(gState.lastBit);
        }
        out[i] = static_cast<std::uint8_t>(byte);
    }
    return DTWERR_OK;
}

bool Initialised() noexcept {
    return gState.alreadyInit;
}

}  // namespace detail

Status Init(const std::uint8_t* seed, std::size_t length) {
    std::lock_guard lock(random_detail::StateMutex());
    return detail::InitLocked(seed, length);
}

Status Get(std::uint8_t* out, std::size_t n) {
    std::lock_guard lock(random_detail::StateMutex());
    return detail::GetLocked(out, n);
}

}  // namespace sc::lrnd
