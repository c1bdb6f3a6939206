#pragma once
// Choice between the table-driven primitives and the CPU's AES and SHA instructions. The CPU is
// asked once per process; SC_CRYPTO_FORCE_PORTABLE=1 in the environment (read at first use)
// keeps every primitive on the portable code, and tests can override both.
#if defined(__x86_64__) || defined(__i386__)
#define SC_CRYPTO_X86 1
#else
#define SC_CRYPTO_X86 0
#endif

namespace sc::crypto_detail {

// What the CPU offers, whatever is selected.
bool CpuHasAes() noexcept;   // AES-NI with SSE4.1
bool CpuHasSha1() noexcept;  // SHA extensions with SSE4.1

// Whether the primitives use the instructions now.
bool UseAesHardware() noexcept;
bool UseSha1Hardware() noexcept;

// Test hook: true keeps the portable code, false uses the instructions wherever the CPU has
// them, both regardless of the environment. Not for use while another thread is hashing or
// encrypting through a path it needs to be stable.
void ForcePortable(bool force) noexcept;
// Back to the choice made from the environment.
void ResetForcePortable() noexcept;

}  // namespace sc::crypto_detail
