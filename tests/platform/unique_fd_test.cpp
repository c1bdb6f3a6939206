#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

namespace sc {
namespace {

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, OwnsExactlyOneDescriptor) {
    int raw = -1;
    {
        UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        raw = fd.get();
        ASSERT_TRUE(fd.valid());
        UniqueFd moved(std::move(fd));
        EXPECT_FALSE(fd.valid());
        EXPECT_EQ(moved.get(), raw);
        UniqueFd other(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const int otherRaw = other.get();
        other = std::move(moved);  // the descriptor it held is closed
        EXPECT_EQ(other.get(), raw);
        EXPECT_FALSE(IsOpen(otherRaw));
        EXPECT_TRUE(IsOpen(raw));
    }
    EXPECT_FALSE(IsOpen(raw));

    UniqueFd kept(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int released = kept.release();
    EXPECT_FALSE(kept.valid());
    EXPECT_TRUE(IsOpen(released));
    ::close(released);
}

TEST(UniqueFd, CloseReportsItsResult) {
    UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int raw = fd.get();
    EXPECT_EQ(fd.Close(), 0);
    EXPECT_FALSE(fd.valid());
    EXPECT_FALSE(IsOpen(raw));
    EXPECT_EQ(fd.Close(), 0);  // nothing left to close

    // A descriptor closed behind its owner's back: the failure is reported, not hidden.
    UniqueFd stale(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::close(stale.get()), 0);
    EXPECT_EQ(stale.Close(), -1);
}

}  // namespace
}  // namespace sc
