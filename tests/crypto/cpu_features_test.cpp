// The environment variable and the test hook that choose between the portable primitives and the
// CPU's instructions.
#include "crypto/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace sc {
namespace {

// Exit code of a child that checks the choice: one bit per expectation that failed.
int CheckChoice(const char* environment) {
    if (environment != nullptr) {
        setenv("SC_CRYPTO_FORCE_PORTABLE", environment, 1);
    } else {
        unsetenv("SC_CRYPTO_FORCE_PORTABLE");
    }
    const bool envForces = environment != nullptr && std::string_view(environment) == "1";
    int failed = 0;
    auto expect = [&failed](bool ok, int bit) {
        if (!ok) failed |= 1 << bit;
    };
    using namespace crypto_detail;
    expect(UseAesHardware() == (CpuHasAes() && !envForces), 0);
    expect(UseSha1Hardware() == (CpuHasSha1() && !envForces), 1);
    // Read once: a later change of the variable has no effect.
    setenv("SC_CRYPTO_FORCE_PORTABLE", envForces ? "0" : "1", 1);
    expect(UseAesHardware() == (CpuHasAes() && !envForces), 2);
    // The hook overrides the environment both ways, and the reset returns to it.
    ForcePortable(false);
    expect(UseAesHardware() == CpuHasAes() && UseSha1Hardware() == CpuHasSha1(), 3);
    ForcePortable(true);
    expect(!UseAesHardware() && !UseSha1Hardware(), 4);
    ResetForcePortable();
    expect(UseAesHardware() == (CpuHasAes() && !envForces), 5);
    return failed;
}

// Each case runs in a fresh process, where the variable has not been read yet.
TEST(CpuFeaturesDeathTest, EnvironmentReadAtFirstUseAndHookOverridesIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* value : {static_cast<const char*>(nullptr), "1", "0"}) {
        SCOPED_TRACE(value == nullptr ? "unset" : value);
        EXPECT_EXIT(std::exit(CheckChoice(value)), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace sc
