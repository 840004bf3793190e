#include "manager/network/NetWorkClientInfo.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "manager/network/LinkClock.h"

namespace {

// calloc leaves fresh pages to the kernel's zero pages until they are written.
char* zeroedBuffer(uint32_t size) {
    auto* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        throw std::bad_alloc();
    }
    return buffer;
}

}  // namespace

tagNetWorkClientInfo::tagNetWorkClientInfo() : lastRecvTick(LinkClock::nowMs()) {
    sendBuffer = zeroedBuffer(kBufferStep);
    try {
        recvBuffer = zeroedBuffer(kBufferStep);
    } catch (...) {
        free(sendBuffer);
        throw;
    }
    sendCapacity = kBufferStep;
    recvCapacity = kBufferStep;
}

tagNetWorkClientInfo::~tagNetWorkClientInfo() {
    free(recvBuffer);
    free(sendBuffer);
}

namespace {

bool reserveIn(char*& buffer, uint32_t& capacity, uint32_t used, uint32_t n) {
    if (capacity - used >= n) {
        return true;
    }
    const uint64_t step = tagNetWorkClientInfo::kBufferStep;
    uint64_t grown = (static_cast<uint64_t>(used) + n + step - 1) / step * step;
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

}  // namespace

bool reserveClientBuffer(tagNetWorkClientInfo& client, uint32_t n, ClientBuffer which) {
    // Separate branches: the receive buffer's fields belong to another thread than the send
    // buffer's, so neither branch may touch the other's.
    if (which == ClientBuffer::Send) {
        return reserveIn(client.sendBuffer, client.sendCapacity, client.sendUsed, n);
    }
    return reserveIn(client.recvBuffer, client.recvCapacity, client.recvUsed, n);
}

int appendSendData(const void* bytes, uint32_t n, tagNetWorkClientInfo& client) {
    if (!reserveClientBuffer(client, n, ClientBuffer::Send)) {
        return 1;
    }
    memcpy(client.sendBuffer + client.sendUsed, bytes, n);
    client.sendUsed += n;
    return 0;
}
