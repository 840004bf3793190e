#pragma once

#include <cstdint>

// The cardinal properties by which the host's windows are found on the display. Header-only,
// so that tools and tests can find them without the host's libraries.

// A game window: a top-level window whose "AntiTavriskRunner" is 66666.
constexpr const char* kGameWindowMarkProperty = "AntiTavriskRunner";
constexpr uint32_t kGameWindowMark = 66666;

// A room process sets its room id in this property of its game window.
constexpr const char* kRoomIdProperty = "roomid";
