#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "manager/network/ECNetWork.h"

// A room process's end of the link: connects to the main process, sends the queued packets
// and a heartbeat every second, reads the main process's packets one at a time, and drops
// the connection itself after more than 5000 ms of silence or a packet it cannot read.
//
// A dropped connection sets the stop flag, so both loops end; the owner then calls
// stopThreads before it calls open again.
class CNetWorkClient : public NetworkBase {
public:
    static constexpr uint32_t kHeartbeatIntervalMs = 1000;

    explicit CNetWorkClient(const char* name);
    ~CNetWorkClient() override;

    // Stamps the packet with the current connection (0 when none): 0 queued, 1 no record or
    // the queue is full.
    int pushSendPacket(NetWorkRawDataPtr pstuRawData) override;
    // 0 connected (opened event queued), NET_OPEN_FAILED otherwise; pcIp must be loopback.
    int open(const char* pcIp, int port) override;
    // Queues the closed event of an open connection and releases its socket; always 0.
    int close() override;
    bool isOwnSocket(int32_t sock) override;
    // Waits until the send thread has sent every queued packet (at most `limit`), then ends
    // the sending side the orderly way; the packets given up.
    size_t finishSending(std::chrono::milliseconds limit) override;
    int sendStep() override;
    void heartbeat() override;
    int recvStep() override;

    int32_t connectionHandle() const { return _sock.load(); }
    const std::string& getServerIp() const { return _serverIp; }
    int32_t getServerPort() const { return _serverPort; }

    // The connection is broken: shuts it down, so the receive thread drops it (and the room
    // reconnects).
    void onSendFailed(int32_t handle) override;

protected:
    int descriptorOf(int32_t handle) override;

private:
    // Ends the connection from the receive thread; the descriptor stays with the game thread.
    void dropConnection();
    void releaseDescriptor();
    int closedEvent(int32_t handle);

    std::atomic<int32_t> _sock{0};
    std::atomic<int> _fd{-1};
    std::string _serverIp;
    int32_t _serverPort = 0;
    uint32_t _lastRecvTick;
    bool _recvError = false;
    uint32_t _lastHeartbeatTick = 0;
    bool _heartbeatDue = false;
    // The game thread asks, the send thread tells when nothing waits any more; no heartbeat is
    // begun meanwhile, so none is cut by the end.
    std::atomic<bool> _finishing{false};
    std::atomic<bool> _allSent{false};
};
