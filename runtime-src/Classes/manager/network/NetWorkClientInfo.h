#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class CNetWorkServer;

enum class ClientBuffer { Send, Receive };

// One accepted connection of the server endpoint, with a send and a receive buffer of its own.
// The buffers grow with the data they must hold: without storage at first, then in powers of
// two from 4 KiB up to 2 MiB, then in steps of 2 MiB, staying below 40 MiB (new room is not
// filled: only the bytes that arrive touch it), and
// give their storage back once empty: a small one at once, a large one (made for large packets)
// when no large packet has needed it for a while. So a new or idle connection costs kilobytes,
// and a peer gets memory only for what it sends.
// Destroying the record never closes its socket: only the server's send thread or its close
// does that, once nothing else can use the descriptor.
struct tagNetWorkClientInfo {
    static constexpr uint32_t kBufferStep = 0x200000;
    static constexpr uint64_t kBufferLimit = 0x2800000;  // no buffer reaches this size
    static constexpr uint32_t kSmallestBuffer = 0x1000;
    // An emptied buffer of this size or less keeps its storage.
    static constexpr uint32_t kKeptBuffer = kSmallestBuffer;
    // An emptied buffer of this size or less gives its storage back at once; a larger one
    // only when no request has needed more than this for kLargeBufferIdleMs.
    static constexpr uint32_t kPromptRelease = 0x20000;
    static constexpr uint32_t kLargeBufferIdleMs = 2000;
    // Link-control records waiting to be sent are at most this many bytes.
    static constexpr size_t kMaxControlOut = 0x10000;

    tagNetWorkClientInfo();
    ~tagNetWorkClientInfo();
    tagNetWorkClientInfo(const tagNetWorkClientInfo&) = delete;
    tagNetWorkClientInfo& operator=(const tagNetWorkClientInfo&) = delete;

    void markClosed() { closed.store(1); }
    bool isClosed() const { return closed.load() != 0; }
    void admit() { admitted.store(true); }
    bool isAdmitted() const { return admitted.load(); }

    std::atomic<int> closed{0};  // only ever goes from 0 to 1
    // Set once its owner has accepted the peer: until then its data is not handed on.
    std::atomic<bool> admitted{false};
    int32_t sock = 0;  // the connection handle of events and packets
    int fd = -1;       // its socket descriptor
    CNetWorkServer* server = nullptr;
    uint32_t lastRecvTick;  // receive thread only
    uint32_t acceptedTick;  // when it was accepted (link clock)
    std::mutex mutex;       // guards the send buffer and the control records
    char* sendBuffer = nullptr;
    char* recvBuffer = nullptr;  // receive thread only, with recvCapacity and recvUsed
    uint32_t sendCapacity = 0;
    uint32_t recvCapacity = 0;
    uint32_t sendUsed = 0;
    uint32_t recvUsed = 0;
    // Guarded by mutex: the link-control records this end sends (heartbeat answers, echoes,
    // hello answers, flash requests), which go out at the next packet boundary ahead of the
    // data that waits, and the bytes of the packet at the front of sendBuffer that are still
    // to go (0 at a boundary).
    std::vector<char> controlOut;
    uint32_t sendPacketLeft = 0;
    // Receive thread only: whole data packets at the front of recvBuffer that wait until they
    // may be handed on, whether the buffer holds whole packets not handed on yet, and whether
    // the last pass handed on any of its data.
    uint32_t heldBytes = 0;
    bool holdsPackets = false;
    bool handedOnData = false;  // in the last pass
    // Receive thread only: whether a hello came (the owner judges it), whether the peer ended
    // its stream (what it sent before is still handed on), and whether the connection is in
    // the server's watch set.
    bool saidHello = false;
    bool peerEnded = false;
    bool watched = true;
    // Receive thread only: when the connection, held back, was last told this end is alive.
    uint32_t keepAliveTick = 0;
    // When a request last needed more than kPromptRelease bytes of the buffer.
    uint32_t sendLargeTick = 0;
    uint32_t recvLargeTick = 0;
};

// True when n more bytes fit behind the used bytes of the buffer, growing it when needed;
// false (nothing changed) when the buffer would reach kBufferLimit or memory runs out.
bool reserveClientBuffer(tagNetWorkClientInfo& client, uint32_t n, ClientBuffer which);

// Frees the storage of an empty buffer larger than kKeptBuffer and at most kPromptRelease.
void releaseEmptyClientBuffer(tagNetWorkClientInfo& client, ClientBuffer which);
// Frees the storage of an empty buffer larger than kKeptBuffer that no request has needed
// large for more than kLargeBufferIdleMs by nowMs, so a burst does not leave an idle
// connection holding megabytes.
void releaseIdleClientBuffer(tagNetWorkClientInfo& client, ClientBuffer which, uint32_t nowMs);

// Appends n bytes to the send buffer: 0, or 1 when refused. The caller holds client.mutex.
int appendSendData(const void* bytes, uint32_t n, tagNetWorkClientInfo& client);
// Appends whole link-control records: 0, or 1 when refused (beyond kMaxControlOut). The caller
// holds client.mutex.
int appendControlData(const void* bytes, uint32_t n, tagNetWorkClientInfo& client);
