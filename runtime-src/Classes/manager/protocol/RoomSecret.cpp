#include "manager/protocol/RoomSecret.h"

#include <cstdlib>
#include <cstring>

#include "manager/protocol/RoomLaunchOptions.h"

namespace {

std::string readAndRemoveSecret() {
    char* value = getenv(kRoomSecretVariable);
    if (value == nullptr) {
        return "";
    }
    std::string secret = value;
    // unsetenv only drops the pointer: the bytes would stay in the block that
    // /proc/<pid>/environ shows (to this process's scripts as well).
    explicit_bzero(value, secret.size());
    unsetenv(kRoomSecretVariable);
    return secret;
}

}  // namespace

const std::string& takeRoomSecret() {
    static const std::string secret = readAndRemoveSecret();
    return secret;
}
