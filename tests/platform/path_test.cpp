#include "platform/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sc {
namespace {

TEST(MakeFullPath, AbsoluteAndLexicallyNormal) {
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(MakeFullPath("a.txt"), cwd + "/a.txt");
    EXPECT_EQ(MakeFullPath("x/../b"), cwd + "/b");
    EXPECT_EQ(MakeFullPath("/x//y/./z/"), "/x/y/z");
    EXPECT_EQ(MakeFullPath("/"), "/");
    EXPECT_EQ(MakeFullPath("/.."), "/");
}

}  // namespace
}  // namespace sc
