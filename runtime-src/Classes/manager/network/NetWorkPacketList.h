#pragma once

#include <cstddef>
#include <cstdint>

#include "manager/network/NetWorkRawData.h"
#include "manager/network/StoreData.h"

// A queue of packet records.
class NetWorkPacketList : public virtual StoreData<NetWorkRawDataPtr> {
public:
    // An empty pointer is not queued; always 0.
    int push(NetWorkRawDataPtr packet);
    // Removes every packet of the connection sock, keeping the others in order; 0 empties the
    // queue.
    void removeBySocket(int32_t sock);
    // The bytes of the queued packets.
    size_t queuedBytes() { return weight(); }

protected:
    size_t weightOf(const NetWorkRawDataPtr& packet) const override;
};
