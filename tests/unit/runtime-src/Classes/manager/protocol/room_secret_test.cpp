#include "manager/protocol/RoomSecret.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "manager/protocol/RoomLaunchOptions.h"

namespace {

// ctest runs each case in a process of its own, so this is the process's first take.
TEST(RoomSecret, IsTakenOutOfTheEnvironmentOnceAndKept) {
    ASSERT_EQ(0, setenv(kRoomSecretVariable, "00112233445566778899aabbccddeeff", 1));
    EXPECT_EQ("00112233445566778899aabbccddeeff", takeRoomSecret());
    EXPECT_EQ(nullptr, getenv(kRoomSecretVariable));
    ASSERT_EQ(0, setenv(kRoomSecretVariable, "a later value is not read", 1));
    EXPECT_EQ("00112233445566778899aabbccddeeff", takeRoomSecret());
    unsetenv(kRoomSecretVariable);
}

}  // namespace
