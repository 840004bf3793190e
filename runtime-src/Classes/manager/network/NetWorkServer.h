#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "manager/network/ECNetWork.h"
#include "manager/network/NetWorkClientInfo.h"
#include "manager/network/PacketHeader.h"
#include "manager/network/WatchedSockets.h"

// The main process's end of the link: listens on a loopback address, accepts the room
// processes (connections of other users are closed at once), cuts their bytes into packets
// (answering echoes and heartbeats itself, so a busy game thread costs no room its link) and
// writes what the manager queues for each connection from that connection's send buffer, its
// link-control records (answers, requests) ahead of the data that waits.
//
// Data packets go to the received queue, every other packet the owner must see (hellos) to the
// control queue, so a connection's hello is read and handed on while data, its own or
// others', waits for room: a connection holds the data packets that may not be handed on yet
// in its receive buffer, in order, and goes on reading behind them up to kMaxHeldBytes. Each
// connection has at most kMaxControlPerConnection control records queued at once.
//
// An owner that requires admission gets no data of a connection before it has admitted it;
// until then a connection holds at most kMaxHeldBytesUnadmitted, says a hello of at most
// kMaxHelloBody bytes (its other packets but data are dropped), and is closed when it has said
// none kHelloDeadlineMs after its accept.
// Such connections are at most kMaxUnadmitted: a new one beyond that takes the place of the
// oldest that has said no hello (or is closed when every one has), so strangers can never keep
// a room out. A connection that ends after it was admitted hands on what it sent first: its
// closed event follows its last queued packet.
//
// Locks: _serverMutex before a connection's mutex and before a queue's mutex; nothing is taken
// while a connection's mutex is held. Only the send thread (or close, after the threads are
// joined) closes a connection's descriptor.
class CNetWorkServer : public NetworkBase {
public:
    static constexpr uint32_t kMaxSendPerPass = 0x100000;
    // A read asks for room for this much at least: more than the socket buffers hold, and
    // small enough for an emptied buffer to be given back at once.
    static constexpr uint32_t kReadChunk = tagNetWorkClientInfo::kPromptRelease;
    // Connections of other users refused in one pass at most.
    static constexpr int kMaxRefusedPerPass = 128;
    static constexpr size_t kMaxControlPerConnection = 8;
    // A connection that holds packets it may not hand on reads no more once its receive buffer
    // holds this much (before its admission: kMaxHeldBytesUnadmitted); its peer's sends wait.
    static constexpr uint32_t kMaxHeldBytes = 2 * tagNetWorkClientInfo::kBufferStep;
    static constexpr uint32_t kMaxHeldBytesUnadmitted = kReadChunk;
    static constexpr uint32_t kHelloDeadlineMs = 5000;
    static constexpr int32_t kMaxHelloBody = 0x4000;
    static constexpr size_t kMaxUnadmitted = 32;
    // A connection that is not read meanwhile gets a heartbeat this often: its peer hears
    // that this end lives although its own heartbeats wait unread.
    static constexpr uint32_t kKeepAliveIntervalMs = 1000;
    // The largest whole packet a connection can deliver: within the packet limit and what its
    // receive buffer can grow to hold. A larger one costs the sender its connection.
    static constexpr int64_t kLargestAcceptedPacket =
        std::min<int64_t>(kServerMaxPacketLen,
                          tagNetWorkClientInfo::kBufferLimit - tagNetWorkClientInfo::kBufferStep);

    using ClientPtr = std::shared_ptr<tagNetWorkClientInfo>;

    explicit CNetWorkServer(const char* name);
    ~CNetWorkServer() override;

    // Appends the packet to its connection's send buffer: 0, or 1 when there is no such open
    // connection or no room.
    int pushSendPacket(NetWorkRawDataPtr packet) override;
    // 0 listening (opened event queued), NET_OPEN_FAILED otherwise; ip must be loopback.
    int open(const char* ip, int port) override;
    // Closes the listener and every connection, with their closed events; always 0.
    int close() override;
    bool isOwnSocket(int32_t /*sock*/) override { return true; }
    // From now on, connections accepted hand on no data before admitPeer; set before open.
    void requireAdmission() { _admissionRequired = true; }
    // The connection's data may be handed on (its owner accepted the peer).
    void admitPeer(int32_t handle);
    int sendStep() override;
    int recvStep() override;

    // Accepts one connection of this user, refusing (closing at once) those of other users
    // that come before it: 0 when one was accepted, 1 otherwise.
    int acceptClient(int listenFd);
    int readClients(const std::vector<int>& readyFds);
    int parseClientData(const ClientPtr& client);
    // Closes the connections that are due (idle, past the hello deadline) and retires the
    // closed ones, with their closed events; an admitted one waits until its queued packets
    // are taken, unless `everything` (the endpoint closes).
    int sweepClients(bool everything = false);

    int32_t listenerHandle() const { return _sock; }
    // The port actually bound (useful after opening port 0), or -1.
    int listeningPort() const;
    size_t clientCount();
    size_t watchedCount();
    ClientPtr findClient(int32_t handle);

private:
    using ClientTable = std::map<int32_t, ClientPtr>;

    ClientTable copyClients();
    // Waits up to 100 microseconds for events on the watched descriptors; the ready ones.
    std::vector<int> readySockets(short events);
    int admitClient(int fd);
    // Makes room for one more connection without an accepted hello: false when there is none.
    bool placeForStranger();
    bool overdue(const tagNetWorkClientInfo& client, uint32_t now) const;
    void unwatch(tagNetWorkClientInfo& client);
    void unwatchLocked(tagNetWorkClientInfo& client);  // the caller holds _serverMutex
    // A connection whose peer ended closes once what it holds is handed on.
    void endIfDrained(tagNetWorkClientInfo& client);
    // owner: the far end's user, when the kernel could tell it.
    void refuseClient(int fd, std::optional<uid_t> owner);
    // Reads what the connection offers and takes out its whole packets.
    void serveClient(const ClientPtr& client);
    static uint32_t readRoom(const tagNetWorkClientInfo& client);
    static bool readsMore(const tagNetWorkClientInfo& client);
    bool mayQueueData(const tagNetWorkClientInfo& client);
    bool mayQueueControl(const tagNetWorkClientInfo& client);
    // Reads into the connection's receive buffer behind what it holds.
    void readClient(tagNetWorkClientInfo& client);
    // One receive into `into`: the bytes read, or 0 or less (the connection is then marked
    // closed unless the socket only had nothing yet).
    ssize_t receive(tagNetWorkClientInfo& client, char* into, size_t room);
    // Hands on (or echoes) the whole packets of `bytes` that may go now, in order, and moves
    // what must stay to its front: the held data packets, then the bytes not taken out. The
    // bytes that stay.
    size_t takePackets(tagNetWorkClientInfo& client, char* bytes, size_t length);
    // Hands on the held data packets at the front of `bytes` that may go now; the bytes taken.
    size_t releaseHeldData(tagNetWorkClientInfo& client, const char* bytes);
    void echo(tagNetWorkClientInfo& client, const char* header);
    void answerHeartbeat(tagNetWorkClientInfo& client);
    // Not read while it holds back: not silent, and its peer gets a heartbeat now and then.
    void holdBack(tagNetWorkClientInfo& client);
    void writeClient(tagNetWorkClientInfo& client);
    // Sends what waits of the control records; false when some still wait or the send failed.
    bool writeControl(tagNetWorkClientInfo& client);
    void writeData(tagNetWorkClientInfo& client);
    // Failed sends other than "try later" close the connection.
    bool sentOrTransient(tagNetWorkClientInfo& client, ssize_t sent);
    // Gives back the storage of buffers that large packets no longer need.
    void releaseIdleBuffers(tagNetWorkClientInfo& client, uint32_t now);
    void closeRetiredSockets();

    int _listenFd = -1;
    int32_t _sock = 0;  // the listener's handle
    ClientTable _clients;
    std::mutex _serverMutex;
    WatchedSockets _watchedSockets;
    std::vector<int> _retiredSockets;  // swept descriptors, closed by the send thread
    int32_t _resumeHandle = 0;         // receive thread: where the next read pass begins
    std::vector<char> _scratch;        // receive thread: reads of connections holding nothing
    unsigned _refusedSinceLog = 0;     // receive thread: refusals not logged yet
    uint32_t _lastRefusalLogMs = 0;
    bool _refusalLogged = false;
    bool _admissionRequired = false;
};
