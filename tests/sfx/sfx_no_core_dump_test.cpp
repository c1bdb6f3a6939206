// The self-extractor and sealcase give up core dumps before they hold a secret.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sfx/no_core_dump.h"

namespace sc::sfx {
namespace {

// In a child made dumpable again with the highest core limit allowed, ForbidCoreDumps leaves it
// non-dumpable with a core limit of 0, soft and hard (so no child it starts can raise it).
TEST(ForbidCoreDumps, ProcessBecomesNonDumpableWithoutCoreLimit) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
        if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0 || ::prctl(PR_GET_DUMPABLE) != 1) _exit(10);
        if (!ForbidCoreDumps()) _exit(11);
        ::getrlimit(RLIMIT_CORE, &core);
        if (::prctl(PR_GET_DUMPABLE) != 0) _exit(12);
        if (core.rlim_cur != 0 || core.rlim_max != 0) _exit(13);
        // Nothing a later step of the program does by mistake can undo the limit.
        core.rlim_cur = core.rlim_max = RLIM_INFINITY;
        if (::getuid() != 0 && ::setrlimit(RLIMIT_CORE, &core) == 0) _exit(14);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10: cannot arrange, 11: refused, 12: dumpable, 13: core limit, 14: limit raised";
}

}  // namespace
}  // namespace sc::sfx
