#include "manager/protocol/RoomSecret.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "manager/protocol/RoomLaunchOptions.h"
#include "platform/DescriptorHandover.h"

namespace {

// ctest runs each case in a process of its own, so this is the process's first take.
TEST(RoomSecret, IsReadOnceFromItsDescriptorWhichIsClosedAndTheValueKept) {
    const int fd = platform::handoverDescriptorHolding("00112233445566778899aabbccddeeff");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, setenv(kRoomSecretDescriptorVariable, std::to_string(fd).c_str(), 1));
    EXPECT_EQ("00112233445566778899aabbccddeeff", takeRoomSecret());
    EXPECT_EQ(nullptr, getenv(kRoomSecretDescriptorVariable));
    EXPECT_EQ(-1, fcntl(fd, F_GETFD));  // closed: nothing this room starts inherits it

    const int later = platform::handoverDescriptorHolding("a later one is not read");
    ASSERT_GE(later, 0);
    ASSERT_EQ(0, setenv(kRoomSecretDescriptorVariable, std::to_string(later).c_str(), 1));
    EXPECT_EQ("00112233445566778899aabbccddeeff", takeRoomSecret());
    EXPECT_NE(-1, fcntl(later, F_GETFD));
    close(later);
    unsetenv(kRoomSecretDescriptorVariable);
}

}  // namespace
