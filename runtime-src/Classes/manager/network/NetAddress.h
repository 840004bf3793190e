#pragma once

#include <cstdint>
#include <string>

// An IPv4 peer: dotted text and port in host byte order.
struct NetAddress {
    std::string ip = "0.0.0.0";
    int32_t port = 0;
};
