#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "manager/network/ECNetWork.h"
#include "manager/network/NetWorkClientInfo.h"
#include "manager/network/PacketHeader.h"
#include "manager/network/WatchedSockets.h"

// The main process's end of the link: listens on a loopback address, accepts the room
// processes, cuts their bytes into packets (answering echoes itself) and writes what the
// manager queues for each connection from that connection's send buffer.
//
// Locks: serverMutex before a connection's mutex and before a queue's mutex; nothing is taken
// while a connection's mutex is held. Only the send thread (or close, after the threads are
// joined) closes a connection's descriptor.
class CNetWorkServer : public NetworkBase {
public:
    static constexpr uint32_t kIdleLimitMs = 5000;
    static constexpr uint32_t kMaxSendPerPass = 0x100000;
    static constexpr int kSocketBufferBytes = 64512;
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
    int sendStep() override;
    int recvStep() override;

    int acceptClient(int listenFd);
    int readClients(const std::vector<int>& readyFds);
    int parseClientData(const ClientPtr& client);
    int sweepClients();

    int32_t listenerHandle() const { return sock; }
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
    void readClient(tagNetWorkClientInfo& client);
    void echo(tagNetWorkClientInfo& client, const char* header);
    void writeClient(tagNetWorkClientInfo& client);
    void closeRetiredSockets();

    int listenFd = -1;
    int32_t sock = 0;  // the listener's handle
    ClientTable clients;
    std::mutex serverMutex;
    WatchedSockets watchedSockets;
    std::vector<int> retiredSockets;  // swept descriptors, closed by the send thread
};
