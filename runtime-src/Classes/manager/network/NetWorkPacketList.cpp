#include "manager/network/NetWorkPacketList.h"

#include <utility>

namespace {

size_t bytesOf(const NetWorkRawDataPtr& packet) {
    return packet && packet->len > 0 ? static_cast<size_t>(packet->len) : 0;
}

}  // namespace

int NetWorkPacketList::push(NetWorkRawDataPtr packet) {
    if (!packet) {
        return 0;
    }
    return StoreData::push(std::move(packet));
}

int NetWorkPacketList::pushUnlessFull(NetWorkRawDataPtr packet) {
    if (!packet) {
        return 1;
    }
    return StoreData::pushUnlessFull(std::move(packet));
}

void NetWorkPacketList::removeBySocket(int32_t sock) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (sock == 0) {
        _list.clear();
        cleared();
        return;
    }
    _list.remove_if([this, sock](const NetWorkRawDataPtr& p) {
        if (p->sock != sock) {
            return false;
        }
        removed(p);
        return true;
    });
}

size_t NetWorkPacketList::queuedBytes() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytes;
}

size_t NetWorkPacketList::countOf(int32_t sock) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _perSocket.find(sock);
    return it != _perSocket.end() ? it->second : 0;
}

bool NetWorkPacketList::fullLocked() const {
    return StoreData::fullLocked() || _bytes >= kMaxBytes;
}

void NetWorkPacketList::added(const NetWorkRawDataPtr& packet) {
    _bytes += bytesOf(packet);
    ++_perSocket[packet->sock];
}

void NetWorkPacketList::removed(const NetWorkRawDataPtr& packet) {
    _bytes -= bytesOf(packet);
    auto it = _perSocket.find(packet->sock);
    if (it != _perSocket.end() && --it->second == 0) {
        _perSocket.erase(it);
    }
}

void NetWorkPacketList::cleared() {
    _bytes = 0;
    _perSocket.clear();
}
