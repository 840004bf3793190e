/*
 * Keeps the queue's byte total in step with its packets: removal subtracts the same weightOf
 * value, under the queue's lock.
 */
#include "manager/network/NetWorkPacketList.h"

#include <utility>

int NetWorkPacketList::push(NetWorkRawDataPtr packet) {
    if (!packet) {
        return 0;
    }
    return StoreData::push(std::move(packet));
}

void NetWorkPacketList::removeBySocket(int32_t sock) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (sock == 0) {
        _list.clear();
        _weight = 0;
        return;
    }
    _list.remove_if([this, sock](const NetWorkRawDataPtr& p) {
        if (p->sock != sock) {
            return false;
        }
        _weight -= weightOf(p);
        return true;
    });
}

size_t NetWorkPacketList::weightOf(const NetWorkRawDataPtr& packet) const {
    // A negative len counts as 0, since the cast would otherwise make it huge.
    return packet && packet->len > 0 ? static_cast<size_t>(packet->len) : 0;
}
