#include "manager/network/PacketHeader.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the link's integers are little-endian as held in memory");

PacketHeader PacketHeader::read(const void* bytes) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    PacketHeader h;
    memcpy(&h.uid, p, 4);
    memcpy(&h.type, p + kTypeOffset, 4);
    memcpy(h.reserved, p + kReservedOffset, sizeof h.reserved);
    memcpy(&h.bodyLen, p + kBodyLenOffset, 4);
    return h;
}

void PacketHeader::write(void* bytes) const {
    auto* p = static_cast<uint8_t*>(bytes);
    memcpy(p, &uid, 4);
    memcpy(p + kTypeOffset, &type, 4);
    memcpy(p + kReservedOffset, reserved, sizeof reserved);
    memcpy(p + kBodyLenOffset, &bodyLen, 4);
}

std::vector<char> buildPacket(int32_t uid, int32_t type, const void* body, int32_t bodyLen) {
    if (bodyLen < 0 || (bodyLen > 0 && body == nullptr)) {
        bodyLen = 0;
    }
    PacketHeader header;
    header.uid = uid;
    header.type = type;
    header.bodyLen = bodyLen;
    std::vector<char> packet(PacketHeader::kSize + static_cast<size_t>(bodyLen));
    header.write(packet.data());
    if (bodyLen > 0) {
        memcpy(packet.data() + PacketHeader::kSize, body, static_cast<size_t>(bodyLen));
    }
    return packet;
}
