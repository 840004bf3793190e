#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "manager/network/NetWorkRawData.h"
#include "manager/network/StoreData.h"

// A queue of packet records. Besides the count it is full at kMaxBytes queued bytes; it
// knows how many packets each connection has queued.
class NetWorkPacketList : public virtual StoreData<NetWorkRawDataPtr> {
public:
    static constexpr size_t kMaxBytes = 64u * 1024 * 1024;

    // An empty pointer is not queued; always 0.
    int push(NetWorkRawDataPtr packet);
    // An empty pointer, or a packet while the queue is full, is not queued: 1; 0 queued.
    int pushUnlessFull(NetWorkRawDataPtr packet);
    // Removes every packet of the connection sock, keeping the others in order; 0 empties the
    // queue.
    void removeBySocket(int32_t sock);
    // The bytes of the queued packets.
    size_t queuedBytes();
    // The packets of the connection sock in the queue.
    size_t countOf(int32_t sock);

protected:
    bool fullLocked() const override;
    void added(const NetWorkRawDataPtr& packet) override;
    void removed(const NetWorkRawDataPtr& packet) override;
    void cleared() override;

private:
    size_t _bytes = 0;                               // guarded by _mutex
    std::unordered_map<int32_t, size_t> _perSocket;  // guarded by _mutex
};
