#include "manager/network/NetWorkPacketList.h"

#include <limits>
#include <utility>

namespace {

size_t bytesOf(const NetWorkRawDataPtr& packet) {
    return packet && packet->len > 0 ? static_cast<size_t>(packet->len) : 0;
}

}  // namespace

int NetWorkPacketList::push(NetWorkRawDataPtr packet) {
    if (packet) {
        std::lock_guard<std::mutex> lock(_mutex);
        append(std::move(packet));
    }
    return 0;
}

int NetWorkPacketList::pushUnlessFull(NetWorkRawDataPtr packet) {
    if (!packet) {
        return 1;
    }
    std::lock_guard<std::mutex> lock(_mutex);
    if (fullLocked()) {
        return 1;
    }
    append(std::move(packet));
    return 0;
}

void NetWorkPacketList::append(NetWorkRawDataPtr packet) {
    _bytes += bytesOf(packet);
    ++_count;
    const int32_t sock = packet->sock;
    _connections[sock].push_back(Queued{_nextOrder++, std::move(packet)});
}

bool NetWorkPacketList::pop(NetWorkRawDataPtr& out) {
    std::lock_guard<std::mutex> lock(_mutex);
    // The oldest packet is the front of one connection's packets: there are few connections.
    auto oldest = _connections.end();
    uint64_t order = std::numeric_limits<uint64_t>::max();
    for (auto it = _connections.begin(); it != _connections.end(); ++it) {
        if (it->second.front().order < order) {
            order = it->second.front().order;
            oldest = it;
        }
    }
    if (oldest == _connections.end()) {
        return true;
    }
    takeFront(oldest, out);
    return false;
}

bool NetWorkPacketList::popNextConnection(NetWorkRawDataPtr& out) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_connections.empty()) {
        return true;
    }
    auto next = _connections.upper_bound(_lastServed);
    if (next == _connections.end()) {
        next = _connections.begin();
    }
    _lastServed = next->first;
    takeFront(next, out);
    return false;
}

void NetWorkPacketList::takeFront(Connections::iterator connection, NetWorkRawDataPtr& out) {
    out = std::move(connection->second.front().packet);
    connection->second.pop_front();
    if (connection->second.empty()) {
        _connections.erase(connection);
    }
    _bytes -= bytesOf(out);
    --_count;
}

void NetWorkPacketList::removeBySocket(int32_t sock) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (sock == 0) {
        _connections.clear();
        _count = 0;
        _bytes = 0;
        return;
    }
    auto it = _connections.find(sock);
    if (it == _connections.end()) {
        return;
    }
    for (const Queued& queued : it->second) {
        _bytes -= bytesOf(queued.packet);
    }
    _count -= it->second.size();
    _connections.erase(it);
}

size_t NetWorkPacketList::size() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _count;
}

bool NetWorkPacketList::full() {
    std::lock_guard<std::mutex> lock(_mutex);
    return fullLocked();
}

size_t NetWorkPacketList::queuedBytes() {
    std::lock_guard<std::mutex> lock(_mutex);
    return _bytes;
}

size_t NetWorkPacketList::countOf(int32_t sock) {
    std::lock_guard<std::mutex> lock(_mutex);
    auto it = _connections.find(sock);
    return it != _connections.end() ? it->second.size() : 0;
}
