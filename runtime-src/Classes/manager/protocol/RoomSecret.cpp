#include "manager/protocol/RoomSecret.h"

#include <cstdlib>
#include <string>

#include "manager/protocol/RoomLaunchOptions.h"
#include "platform/DescriptorHandover.h"

namespace {

// The descriptor number the variable names: digits alone, as the main process writes them,
// and never a standard stream's (a room started by hand may have a socket there).
int descriptorNamed(const char* text) {
    const std::string digits = text;
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    const int fd = std::atoi(digits.c_str());
    return fd > 2 ? fd : -1;
}

std::string readHandedOverSecret() {
    const char* number = getenv(kRoomSecretDescriptorVariable);
    if (number == nullptr) {
        return "";
    }
    const int fd = descriptorNamed(number);
    // Nothing the room starts, and none of its scripts, is told of a descriptor that is gone.
    unsetenv(kRoomSecretDescriptorVariable);
    return platform::takeHandedOverBytes(fd, kRoomSecretMaxBytes).value_or("");
}

}  // namespace

const std::string& takeRoomSecret() {
    static const std::string secret = readHandedOverSecret();
    return secret;
}
