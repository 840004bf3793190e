#include "manager/network/NetWorkPacketList.h"

#include <utility>

int NetWorkPacketList::push(NetWorkRawDataPtr packet) {
    if (!packet) {
        return 0;
    }
    return StoreData::push(std::move(packet));
}

void NetWorkPacketList::removeBySocket(int32_t sock) {
    std::lock_guard<std::mutex> lock(mutex);
    if (sock == 0) {
        list.clear();
        return;
    }
    list.remove_if([sock](const NetWorkRawDataPtr& p) { return p->sock == sock; });
}
