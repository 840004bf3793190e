#pragma once

#include <cstdint>
#include <string>

// Event values of tagENVC_NETWORK_MSG::event.
enum : int32_t {
    NET_EVENT_OPENED = 0,
    NET_EVENT_CLOSED = 1,
};

// One link event. `sock` is the connection (or listener) handle, as in tagNetWorkRawData.
struct tagENVC_NETWORK_MSG {
    int32_t isListener = 0;
    int32_t extra = 0;
    int32_t event = 0;
    int32_t sock = 0;
    int64_t time = 0;  // seconds since 1970, UTC, when queued
    std::string ip;
    int32_t port = 0;
};
