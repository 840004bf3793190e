// The lock file that guards the user's named objects: one holder at a time across processes,
// and no file left once the last holder lets go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ForkedChild.h"
#include "TempDir.h"
#include "UserNamespace.h"

using platform::detail::ScopedFileLock;
using testsupport::ForkedChild;

namespace {

int readCount(const std::string& path) {
    std::ifstream in(path);
    int count = 0;
    in >> count;
    return count;
}

TEST(FileLock, TheFileGoesWithItsLastHolder) {
    TempDir dir;
    const std::string path = dir / "guard";
    {
        ScopedFileLock lock(path);
        ASSERT_TRUE(lock.held());
        EXPECT_EQ(access(path.c_str(), F_OK), 0);
    }
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST(FileLock, HoldersInManyProcessesTakeTurnsThoughEachRemovesTheFile) {
    TempDir dir;
    const std::string path = dir / "guard";
    const std::string counter = dir.write("count", "0");
    constexpr int kChildren = 6;
    constexpr int kRounds = 300;
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int c = 0; c < kChildren; ++c) {
        children.push_back(std::make_unique<ForkedChild>([&](const ForkedChild::Channel&) {
            for (int round = 0; round < kRounds; ++round) {
                ScopedFileLock lock(path);
                if (!lock.held()) {
                    return 1;
                }
                // A read-modify-write that loses counts unless the holders exclude each other.
                int count = readCount(counter);
                std::ofstream(counter, std::ios::trunc) << count + 1;
            }
            return 0;
        }));
    }
    for (auto& child : children) {
        EXPECT_EQ(child->wait(), 0);
    }
    EXPECT_EQ(readCount(counter), kChildren * kRounds);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

}  // namespace
