#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "manager/network/NetWorkMsgList.h"
#include "manager/network/NetWorkPacketList.h"
#include "manager/network/PendingSend.h"

// Status codes of the link layer.
enum : int {
    NET_OK = 0,
    NET_FAIL = 1,
    NET_OPEN_FAILED = 2,
    NET_PEER_DROPPED = 0x1000,
    NET_BAD_HEADER = 0x1002,
    NET_BAD_BODY = 0x1003,
    NET_NOT_READY = 0x1004,
    NET_NOTHING_TO_SEND = 0x1005,
};

// The common part of both ends of the local link: queues shared with the game thread (outgoing
// packets, received packets, received link-control records, events) and a receive and a send
// thread that run the endpoint's steps, each followed by a 1 ms sleep.
//
// Owner's order: construct; open; on 0 startThreads; then pushSendPacket, popRecvPacket and
// popNetEvent on the game thread; to finish stopThreads, close, destroy.
class NetworkBase {
public:
    // The received packets that wait for the game thread are bounded in number and in bytes:
    // while the queue is full the receive thread hands no more on, so the peers' sends wait
    // and nothing is dropped. A full outgoing queue refuses what is pushed.
    static constexpr size_t kMaxQueuedRecvBytes = NetWorkPacketList::kMaxBytes;
    // Either end drops a connection that has been silent for longer than this.
    static constexpr uint32_t kIdleLimitMs = 5000;
    static constexpr size_t kSendBatchBytes = 0x10000;
    static constexpr int kSendBudgetMs = 10;

    explicit NetworkBase(const char* name);
    virtual ~NetworkBase();
    NetworkBase(const NetworkBase&) = delete;
    NetworkBase& operator=(const NetworkBase&) = delete;

    virtual int pushSendPacket(NetWorkRawDataPtr packet);
    // The pops: true when the queue was empty. Received data comes a connection at a time in
    // turn, each connection's in its order.
    virtual bool popRecvPacket(NetWorkRawDataPtr& out);
    // Received link-control records (every packet but data and heartbeats, which the receive
    // thread handles itself), queued apart so that they never wait behind data.
    bool popControlPacket(NetWorkRawDataPtr& out) { return _controlList.pop(out); }
    virtual bool popNetEvent(tagENVC_NETWORK_MSG& out);
    // The last stored status, which is then reset to 0.
    virtual int getStatus();
    virtual void setStatus(int value);

    virtual int open(const char* ip, int port) = 0;
    virtual int close() = 0;

    virtual int startThreads();
    // Before an end: waits at most `limit` for what is queued to leave, then ends the
    // connection the orderly way, so the peer reads everything before the end. The packets
    // given up. Nothing to do here.
    virtual size_t finishSending(std::chrono::milliseconds /*limit*/) { return 0; }
    // Ends and joins both threads; returns at once when none runs. Never call it on a worker.
    virtual int stopThreads();

    // 0 when fd is ready within 100 microseconds, else NET_NOT_READY.
    virtual int waitReadable(int fd);
    virtual int waitWritable(int fd);
    virtual bool isOwnSocket(int32_t sock);
    virtual void heartbeat();
    virtual bool popSendPacket(NetWorkRawDataPtr& out);
    virtual int pushRecvPacket(NetWorkRawDataPtr packet);
    // Queues an event stamped with the current calendar time; always 0.
    virtual int pushNetEvent(int32_t sock, int event, int isListener, const std::string& ip,
                             int port, int extra);
    // Sends the queued packets of this endpoint's connection, whole and in order, up to
    // kSendBatchBytes (or one larger packet) at a time; what the socket does not take within
    // kSendBudgetMs waits for the next pass, ahead of the queue. Packets of a connection that
    // is gone are dropped. 0 all sent, NET_NOT_READY bytes wait, NET_NOTHING_TO_SEND, or
    // NET_FAIL (nothing of this connection, or the send failed).
    virtual int sendStep();
    // Called by the send thread when a send on the connection sock failed; the endpoint ends
    // that connection. Does nothing here.
    virtual void onSendFailed(int32_t sock);
    // Reads one whole packet from the socket fd of the connection sock (client's body limit).
    virtual int readPacket(int fd, int32_t sock);
    virtual int recvStep();

    // True while the received packets hold kMaxItems packets or kMaxQueuedRecvBytes bytes.
    bool recvQueueFull() { return _recvList.full(); }

    // The queues, for owners that purge a connection's packets.
    NetWorkPacketList& sendQueue() { return _sendList; }
    NetWorkPacketList& recvQueue() { return _recvList; }
    NetWorkPacketList& controlQueue() { return _controlList; }
    NetWorkMsgList& eventQueue() { return _eventList; }

    // A connection handle not handed out before in this process (positive).
    static int32_t newConnectionHandle();

protected:
    // The descriptor of an own connection handle, or -1.
    virtual int descriptorOf(int32_t sock);
    // Derived destructors call this first, so no thread runs a step of a destroyed part.
    void stopThreadsForDestruction();
    // Send thread: sends whole packets for the connection sock behind what already waits.
    int sendBehindWaiting(int32_t sock, const char* bytes, size_t n);

    NetWorkPacketList _sendList;
    NetWorkPacketList _recvList;
    NetWorkPacketList _controlList;
    NetWorkMsgList _eventList;
    std::thread _recvThread;
    std::thread _sendThread;
    std::atomic<bool> _stopFlag{false};
    std::atomic<int> _status{NET_OK};
    PendingSend _pending;  // send thread only

private:
    static void receiveThreadMain(NetworkBase* self);
    static void sendThreadMain(NetworkBase* self);
    bool onWorkerThread() const;
};
