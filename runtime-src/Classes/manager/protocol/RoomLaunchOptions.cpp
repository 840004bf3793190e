/*
 * Keeps one set of launch options per process in a function-local static; setting them replaces
 * the whole set.
 */
#include "manager/protocol/RoomLaunchOptions.h"

#include <utility>

namespace {
RoomLaunchOptions& processOptions() {
    static RoomLaunchOptions options;
    return options;
}
}  // namespace

const RoomLaunchOptions& roomLaunchOptions() { return processOptions(); }

void setRoomLaunchOptions(RoomLaunchOptions options) { processOptions() = std::move(options); }
