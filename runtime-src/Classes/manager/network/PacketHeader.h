#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Message types of the local link.
enum : int32_t {
    MSG_ECHO = 0,
    MSG_HEARTBEAT = 16,
    MSG_HELLO = 17,
    MSG_DATA = 18,
    MSG_FLASH = 19,
};

// The 32-byte header in front of every packet on the link: little-endian int32 fields, 20
// reserved bytes that senders zero and readers ignore, then bodyLen body bytes.
struct PacketHeader {
    static constexpr size_t kSize = 32;
    static constexpr size_t kTypeOffset = 4;
    static constexpr size_t kReservedOffset = 8;
    static constexpr size_t kBodyLenOffset = 28;

    int32_t uid = 0;
    int32_t type = 0;
    uint8_t reserved[20] = {};
    int32_t bodyLen = 0;

    // Reads the header from the first kSize bytes at bytes.
    static PacketHeader read(const void* bytes);
    // Writes the header as kSize bytes at bytes.
    void write(void* bytes) const;
    // 32 + bodyLen, without overflow; negative when bodyLen is.
    int64_t packetLen() const { return static_cast<int64_t>(kSize) + bodyLen; }
};

// Largest body a room process accepts, compared unsigned so that negative lengths fail too.
constexpr uint32_t kClientMaxBodyLen = 0xFFFFF;
// Largest whole packet (header and body) the main process accepts.
constexpr int64_t kServerMaxPacketLen = 0x2800000;

// A whole packet: a header {uid, type, zero reserved bytes, bodyLen} followed by the body.
std::vector<char> buildPacket(int32_t uid, int32_t type, const void* body = nullptr,
                              int32_t bodyLen = 0);
