/*
 * Moves the room's secret from the environment into a static on first use.
 */
#include "manager/protocol/RoomSecret.h"

#include <cstdlib>

#include "manager/protocol/RoomLaunchOptions.h"

namespace {

std::string readAndRemoveSecret() {
    const char* value = getenv(kRoomSecretVariable);
    // Copied before unsetenv, after which the pointer from getenv may be invalid.
    std::string secret = value != nullptr ? value : "";
    unsetenv(kRoomSecretVariable);
    return secret;
}

}  // namespace

const std::string& takeRoomSecret() {
    static const std::string secret = readAndRemoveSecret();
    return secret;
}
