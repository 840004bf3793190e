#include "manager/network/NetWorkClientInfo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "manager/network/LinkClock.h"

tagNetWorkClientInfo::tagNetWorkClientInfo()
    : lastRecvTick(LinkClock::nowMs()), acceptedTick(lastRecvTick) {}

tagNetWorkClientInfo::~tagNetWorkClientInfo() {
    free(recvBuffer);
    free(sendBuffer);
}

namespace {

// The capacity that holds `needed` bytes: a power of two up to one step, whole steps above.
uint64_t capacityFor(uint64_t needed) {
    // Worked in 64 bits so that rounding up cannot overflow. For example, 5000 bytes get 8192, and
    // 2 MiB plus one byte get 4 MiB.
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

// One buffer's fields, taken together.
struct BufferRef {
    char*& buffer;
    uint32_t& capacity;
    uint32_t& used;
    uint32_t& largeTick;
};

BufferRef bufferOf(tagNetWorkClientInfo& client, ClientBuffer which) {
    // The receive buffer's fields belong to another thread than the send buffer's, so only
    // the chosen one's are touched.
    if (which == ClientBuffer::Send) {
        return {client.sendBuffer, client.sendCapacity, client.sendUsed, client.sendLargeTick};
    }
    return {client.recvBuffer, client.recvCapacity, client.recvUsed, client.recvLargeTick};
}

bool reserveIn(BufferRef b, uint32_t n) {
    char*& buffer = b.buffer;
    uint32_t& capacity = b.capacity;
    uint64_t needed = static_cast<uint64_t>(b.used) + n;
    if (needed > tagNetWorkClientInfo::kPromptRelease) {
        b.largeTick = LinkClock::nowMs();
    }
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
    buffer = larger;
    capacity = static_cast<uint32_t>(grown);
    return true;
}

void release(BufferRef b) {
    free(b.buffer);
    b.buffer = nullptr;
    b.capacity = 0;
}

}  // namespace

bool reserveClientBuffer(tagNetWorkClientInfo& client, uint32_t n, ClientBuffer which) {
    return reserveIn(bufferOf(client, which), n);
}

void releaseEmptyClientBuffer(tagNetWorkClientInfo& client, ClientBuffer which) {
    BufferRef b = bufferOf(client, which);
    if (b.used == 0 && b.capacity > tagNetWorkClientInfo::kKeptBuffer &&
        b.capacity <= tagNetWorkClientInfo::kPromptRelease) {
        release(b);
    }
}

void releaseIdleClientBuffer(tagNetWorkClientInfo& client, ClientBuffer which, uint32_t nowMs) {
    BufferRef b = bufferOf(client, which);
    // The unsigned difference survives the tick's wrap: from 0xFFFFFF00 to 0x800 is 2304 ms, above
    // the limit of 2000.
    if (b.used == 0 && b.capacity > tagNetWorkClientInfo::kKeptBuffer &&
        static_cast<uint32_t>(nowMs - b.largeTick) > tagNetWorkClientInfo::kLargeBufferIdleMs) {
        release(b);
    }
}

int appendSendData(const void* bytes, uint32_t n, tagNetWorkClientInfo& client) {
    if (!reserveClientBuffer(client, n, ClientBuffer::Send)) {
        return 1;
    }
    // With n at 0 the buffer may still be null, which memcpy must not be given.
    if (n != 0) {
        memcpy(client.sendBuffer + client.sendUsed, bytes, n);
    }
    client.sendUsed += n;
    return 0;
}

int appendControlData(const void* bytes, uint32_t n, tagNetWorkClientInfo& client) {
    if (client.controlOut.size() + n > tagNetWorkClientInfo::kMaxControlOut) {
        return 1;
    }
    const char* from = static_cast<const char*>(bytes);
    try {
        client.controlOut.insert(client.controlOut.end(), from, from + n);
    } catch (const std::bad_alloc&) {
        return 1;
    }
    return 0;
}
