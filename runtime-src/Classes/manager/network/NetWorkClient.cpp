#include "manager/network/NetWorkClient.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/CCLog.h"
#include "manager/network/LinkClock.h"
#include "manager/network/LinkSocket.h"
#include "manager/network/PacketHeader.h"
#include "platform/SocketOwner.h"

CNetWorkClient::CNetWorkClient(const char* name)
    : NetworkBase(name), _lastRecvTick(LinkClock::nowMs()) {}

CNetWorkClient::~CNetWorkClient() {
    stopThreadsForDestruction();
    releaseDescriptor();
}

int CNetWorkClient::pushSendPacket(NetWorkRawDataPtr pstuRawData) {
    if (!pstuRawData) {
        return NET_FAIL;
    }
    pstuRawData->sock = _sock.load();
    // A full queue refuses: what is reported queued is sent while the connection lives.
    return _sendList.pushUnlessFull(std::move(pstuRawData)) == 0 ? NET_OK : NET_FAIL;
}

int CNetWorkClient::open(const char* pcIp, int port) {
    stopThreads();
    if (_sock.load() != 0) {
        close();
    }
    releaseDescriptor();
    // What was queued for an earlier connection (or none) can never leave: it must not take
    // the new connection's room.
    _sendList.clear();
    _pending.clear();
    _serverIp = pcIp != nullptr ? pcIp : "";
    _serverPort = port;
    _lastHeartbeatTick = 0;
    _heartbeatDue = true;
    _recvError = false;
    _lastRecvTick = LinkClock::nowMs();

    in_addr address{};
    if (!linksocket::parseLoopback(pcIp, &address) || port < 0 || port > 65535) {
        return NET_OPEN_FAILED;
    }
    int connected = linksocket::connectWithTimeout(address, htons(static_cast<uint16_t>(port)));
    if (connected < 0) {
        return NET_OPEN_FAILED;
    }
    if (!platform::tcpPeerIsOwnUser(connected)) {
        // Someone else's program holds the port: nothing of this room goes to it.
        cocos2d::log("link: the listener on port %d belongs to another user; not connected", port);
        ::close(connected);
        return NET_OPEN_FAILED;
    }
    linksocket::setLingerReset(connected);
    linksocket::setNonBlocking(connected);
    linksocket::setNoDelay(connected);
    linksocket::setBufferSizes(connected, linksocket::kSocketBufferBytes);
    linksocket::setKeepAlive(connected);
    _fd.store(connected);
    _sock.store(newConnectionHandle());
    pushNetEvent(_sock.load(), NET_EVENT_OPENED, 0, "", 0, 0);
    return NET_OK;
}

int CNetWorkClient::closedEvent(int32_t handle) {
    NetAddress peer;
    peer.ip = "";
    getPeerAddress(_fd.load(), &peer);
    return pushNetEvent(handle, NET_EVENT_CLOSED, 0, peer.ip, peer.port, 0);
}

int CNetWorkClient::close() {
    stopThreads();
    int32_t handle = _sock.exchange(0);
    if (handle != 0) {
        closedEvent(handle);
    }
    releaseDescriptor();
    _recvError = false;
    _lastHeartbeatTick = 0;
    _heartbeatDue = false;
    return NET_OK;
}

void CNetWorkClient::dropConnection() {
    _stopFlag.store(true);
    // Status and handle change before the event, so that whoever sees the event sees both.
    setStatus(NET_PEER_DROPPED);
    closedEvent(_sock.exchange(0));
    // The send thread may still be inside a send on this descriptor: shut the connection down
    // now, and leave closing the descriptor to the game thread once both threads are joined,
    // so that its number cannot be handed to another file while a send could still use it.
    shutdown(_fd.load(), SHUT_RDWR);
    _recvError = false;
}

void CNetWorkClient::releaseDescriptor() {
    int old = _fd.exchange(-1);
    if (old >= 0) {
        ::close(old);
    }
}

bool CNetWorkClient::isOwnSocket(int32_t handle) {
    return handle != 0 && handle == _sock.load();
}

int CNetWorkClient::descriptorOf(int32_t handle) {
    return isOwnSocket(handle) ? _fd.load() : -1;
}

size_t CNetWorkClient::finishSending(std::chrono::milliseconds limit) {
    if (_sock.load() == 0 || !_sendThread.joinable()) {
        return _sendList.size();
    }
    _allSent.store(false);
    _finishing.store(true);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!_allSent.load() && _sock.load() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool allSent = _allSent.load() && _sock.load() != 0;
    _finishing.store(false);
    if (!allSent) {
        return _sendList.size();  // besides what was on its way
    }
    linksocket::endSendingOrderly(_fd.load());
    return 0;
}

int CNetWorkClient::sendStep() {
    const int result = NetworkBase::sendStep();
    if (_finishing.load() && _pending.empty() && _sendList.size() == 0) {
        _allSent.store(true);
    }
    return result;
}

void CNetWorkClient::heartbeat() {
    int32_t handle = _sock.load();
    if (handle == 0 || _finishing.load()) {
        return;
    }
    uint32_t now = LinkClock::nowMs();
    if (!_heartbeatDue && static_cast<uint32_t>(now - _lastHeartbeatTick) <= kHeartbeatIntervalMs) {
        return;
    }
    char packet[PacketHeader::kSize];
    PacketHeader header;
    header.type = MSG_HEARTBEAT;
    header.write(packet);
    // Behind the bytes that wait, so that it never lands inside a packet.
    sendBehindWaiting(handle, packet, sizeof packet);
    _lastHeartbeatTick = now;
    _heartbeatDue = false;
}

void CNetWorkClient::onSendFailed(int32_t handle) {
    int connected = descriptorOf(handle);
    if (connected >= 0) {
        // The descriptor stays open until the game thread closes it after the join.
        shutdown(connected, SHUT_RDWR);
    }
}

int CNetWorkClient::recvStep() {
    int32_t handle = _sock.load();
    int connected = _fd.load();
    if (handle == 0 || connected < 0) {
        return NET_FAIL;
    }
    bool read = false;
    int result = NET_FAIL;
    if (waitReadable(connected) == NET_OK) {
        if (recvQueueFull()) {
            // The main process is not silent: this end holds its packets back until the game
            // thread catches up, and the senders wait meanwhile.
            _lastRecvTick = LinkClock::nowMs();
        } else {
            read = true;
            result = readPacket(connected, handle);
            if (result != NET_OK) {
                _recvError = true;
            } else {
                _lastRecvTick = LinkClock::nowMs();
            }
        }
    }
    if (static_cast<uint32_t>(LinkClock::nowMs() - _lastRecvTick) > kIdleLimitMs || _recvError) {
        dropConnection();
        return NET_FAIL;
    }
    return read ? result : NET_FAIL;
}
