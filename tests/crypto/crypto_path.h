#pragma once
// Runs a test on the portable code and on the CPU's instructions in turn.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "crypto/cpu_features.h"

namespace sc::test {

enum class CryptoPath { Portable, Accelerated };

inline const char* ToString(CryptoPath path) {
    return path == CryptoPath::Portable ? "Portable" : "Accelerated";
}

inline void PrintTo(CryptoPath path, std::ostream* os) {
    *os << ToString(path);
}

inline std::string CryptoPathName(const testing::TestParamInfo<CryptoPath>& info) {
    return ToString(info.param);
}

// Selects the path for the duration of a scope; back to the environment's choice afterwards.
class ScopedCryptoPath {
  public:
    explicit ScopedCryptoPath(CryptoPath path) {
        crypto_detail::ForcePortable(path == CryptoPath::Portable);
    }
    ~ScopedCryptoPath() { crypto_detail::ResetForcePortable(); }
    ScopedCryptoPath(const ScopedCryptoPath&) = delete;
    ScopedCryptoPath& operator=(const ScopedCryptoPath&) = delete;
};

// Fixture for tests parameterised over the path; skips the accelerated variant where the CPU
// lacks the instructions. Subclasses say which instructions they need.
class CryptoPathTest : public testing::TestWithParam<CryptoPath> {
  protected:
    virtual bool CpuHasInstructions() const = 0;
    virtual bool InstructionsInUse() const = 0;

    void SetUp() override {
        if (GetParam() == CryptoPath::Accelerated && !CpuHasInstructions()) {
            GTEST_SKIP() << "this CPU lacks the instructions; only the portable code is tested";
        }
        crypto_detail::ForcePortable(GetParam() == CryptoPath::Portable);
        ASSERT_EQ(InstructionsInUse(), GetParam() == CryptoPath::Accelerated);
    }
    void TearDown() override { crypto_detail::ResetForcePortable(); }
};

}  // namespace sc::test
