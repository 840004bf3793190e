#include "manager/network/NetWorkClientInfo.h"

#include <cstdlib>
#include <cstring>

#include "manager/network/LinkClock.h"

tagNetWorkClientInfo::tagNetWorkClientInfo() : lastRecvTick(LinkClock::nowMs()) {}

tagNetWorkClientInfo::~tagNetWorkClientInfo() {
    free(recvBuffer);
    free(sendBuffer);
}

namespace {

// The capacity that holds `needed` bytes: a power of two up to one step, whole steps above.
uint64_t capacityFor(uint64_t needed) {
    const uint64_t step = tagNetWorkClientInfo::kBufferStep;
    if (needed > step) {
        return (needed + step - 1) / step * step;
    }
    uint64_t capacity = tagNetWorkClientInfo::kSmallestBuffer;
    while (capacity < needed) {
        capacity *= 2;
    }
    return capacity;
}

bool reserveIn(char*& buffer, uint32_t& capacity, uint32_t used, uint32_t n) {
    uint64_t needed = static_cast<uint64_t>(used) + n;
    if (needed <= capacity) {
        return true;
    }
    uint64_t grown = capacityFor(needed);
    if (grown >= tagNetWorkClientInfo::kBufferLimit) {
        return false;
    }
    auto* larger = static_cast<char*>(realloc(buffer, grown));
    if (larger == nullptr) {
        return false;
    }
    memset(larger + capacity, 0, grown - capacity);
    buffer = larger;
    capacity = static_cast<uint32_t>(grown);
    return true;
}

void releaseIfEmpty(char*& buffer, uint32_t& capacity, uint32_t used) {
    if (used == 0 && capacity > tagNetWorkClientInfo::kKeptBuffer) {
        free(buffer);
        buffer = nullptr;
        capacity = 0;
    }
}

}  // namespace

// Separate branches below: the receive buffer's fields belong to another thread than the send
// buffer's, so neither branch may touch the other's.

bool reserveClientBuffer(tagNetWorkClientInfo& client, uint32_t n, ClientBuffer which) {
    if (which == ClientBuffer::Send) {
        return reserveIn(client.sendBuffer, client.sendCapacity, client.sendUsed, n);
    }
    return reserveIn(client.recvBuffer, client.recvCapacity, client.recvUsed, n);
}

void releaseEmptyClientBuffer(tagNetWorkClientInfo& client, ClientBuffer which) {
    if (which == ClientBuffer::Send) {
        releaseIfEmpty(client.sendBuffer, client.sendCapacity, client.sendUsed);
    } else {
        releaseIfEmpty(client.recvBuffer, client.recvCapacity, client.recvUsed);
    }
}

int appendSendData(const void* bytes, uint32_t n, tagNetWorkClientInfo& client) {
    if (!reserveClientBuffer(client, n, ClientBuffer::Send)) {
        return 1;
    }
    if (n != 0) {
        memcpy(client.sendBuffer + client.sendUsed, bytes, n);
    }
    client.sendUsed += n;
    return 0;
}
