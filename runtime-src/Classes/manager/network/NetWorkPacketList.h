#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "manager/network/NetWorkRawData.h"
#include "manager/network/StoreData.h"

// A queue of packet records with its own lock, kept per connection: each connection's packets
// stay in their order, and the queue can be taken in arrival order (pop) or a connection at a
// time in turn (popNextConnection), so that no connection's backlog holds back another's
// packets. It is full at kMaxItems packets or kMaxBytes queued bytes; nothing queued is ever
// dropped for that: owners check full() and hold back, or use pushUnlessFull.
class NetWorkPacketList {
public:
    static constexpr size_t kMaxItems = StoreData<NetWorkRawDataPtr>::kMaxItems;
    static constexpr size_t kMaxBytes = 64u * 1024 * 1024;

    NetWorkPacketList() = default;
    NetWorkPacketList(const NetWorkPacketList&) = delete;
    NetWorkPacketList& operator=(const NetWorkPacketList&) = delete;

    // An empty pointer is not queued; always 0.
    int push(NetWorkRawDataPtr packet);
    // An empty pointer, or a packet while the queue is full, is not queued: 1; 0 queued.
    int pushUnlessFull(NetWorkRawDataPtr packet);
    // The pops: true when the queue was empty (out untouched). pop takes the oldest packet;
    // popNextConnection the oldest of the connection after the one it served last (in the
    // order of their handles, round again from the lowest).
    bool pop(NetWorkRawDataPtr& out);
    bool popNextConnection(NetWorkRawDataPtr& out);
    // Removes every packet of the connection sock, keeping the others in order; 0 empties the
    // queue.
    void removeBySocket(int32_t sock);
    void clear() { removeBySocket(0); }
    size_t size();
    bool full();
    // The bytes of the queued packets.
    size_t queuedBytes();
    // The packets of the connection sock in the queue.
    size_t countOf(int32_t sock);

private:
    struct Queued {
        uint64_t order;
        NetWorkRawDataPtr packet;
    };
    using Connections = std::map<int32_t, std::deque<Queued>>;

    bool fullLocked() const { return _count >= kMaxItems || _bytes >= kMaxBytes; }
    void append(NetWorkRawDataPtr packet);
    void takeFront(Connections::iterator connection, NetWorkRawDataPtr& out);

    std::mutex _mutex;
    Connections _connections;  // only connections with packets; all guarded by _mutex
    size_t _count = 0;
    size_t _bytes = 0;
    uint64_t _nextOrder = 0;
    int32_t _lastServed = 0;
};
