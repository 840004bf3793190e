#pragma once

#include <cstdint>

// The millisecond tick behind the link's heartbeat and idle rules: monotonic, wrapping modulo
// 2^32 (differences are taken unsigned). Tests swap the source to drive the rules without
// waiting.
class LinkClock {
public:
    using TickSource = uint32_t (*)();

    static uint32_t nowMs();
    // nullptr restores the system's monotonic clock.
    static void setSource(TickSource source);
    static uint32_t systemMs();
};
