#include "manager/network/NetWorkServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "base/CCLog.h"
#include "manager/network/LinkClock.h"
#include "manager/network/LinkSocket.h"
#include "manager/network/PacketHeader.h"
#include "platform/SocketOwner.h"

namespace {

bool contains(const std::vector<int>& fds, int fd) {
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

}  // namespace

CNetWorkServer::CNetWorkServer(const char* name) : NetworkBase(name) {}

CNetWorkServer::~CNetWorkServer() {
    stopThreadsForDestruction();
    // An owner that skipped close must not leak descriptors; no events are queued here.
    for (auto& entry : _clients) {
        _retiredSockets.push_back(entry.second->fd);
    }
    _clients.clear();
    closeRetiredSockets();
    if (_listenFd >= 0) {
        ::close(_listenFd);
    }
}

int CNetWorkServer::open(const char* ip, int port) {
    if (_listenFd >= 0) {
        return NET_OPEN_FAILED;  // an endpoint listens once
    }
    int fd = linksocket::createListenSocket(ip, port);
    if (fd < 0) {
        return NET_OPEN_FAILED;
    }
    linksocket::setLingerReset(fd);
    linksocket::setNonBlocking(fd);
    linksocket::setNoDelay(fd);
    linksocket::setKeepAlive(fd);
    _listenFd = fd;
    _sock = newConnectionHandle();
    {
        std::lock_guard<std::mutex> lock(_serverMutex);
        _watchedSockets.add(fd);
    }
    pushNetEvent(_sock, NET_EVENT_OPENED, 1, "", 0, 0);
    return NET_OK;
}

int CNetWorkServer::close() {
    stopThreads();
    if (_listenFd >= 0) {
        {
            std::lock_guard<std::mutex> lock(_serverMutex);
            _watchedSockets.remove(_listenFd);
        }
        ::close(_listenFd);
        _listenFd = -1;
        pushNetEvent(_sock, NET_EVENT_CLOSED, 1, "", 0, 0);
    }
    {
        std::lock_guard<std::mutex> lock(_serverMutex);
        for (auto& entry : _clients) {
            entry.second->markClosed();
        }
    }
    sweepClients();
    closeRetiredSockets();
    return NET_OK;
}

int CNetWorkServer::listeningPort() const {
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (_listenFd < 0 || getsockname(_listenFd, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return -1;
    }
    return ntohs(local.sin_port);
}

size_t CNetWorkServer::clientCount() {
    std::lock_guard<std::mutex> lock(_serverMutex);
    return _clients.size();
}

size_t CNetWorkServer::watchedCount() {
    std::lock_guard<std::mutex> lock(_serverMutex);
    return _watchedSockets.size();
}

CNetWorkServer::ClientPtr CNetWorkServer::findClient(int32_t handle) {
    std::lock_guard<std::mutex> lock(_serverMutex);
    auto it = _clients.find(handle);
    return it != _clients.end() ? it->second : nullptr;
}

CNetWorkServer::ClientTable CNetWorkServer::copyClients() {
    std::lock_guard<std::mutex> lock(_serverMutex);
    return _clients;
}

std::vector<int> CNetWorkServer::readySockets(short events) {
    std::vector<pollfd> polled;
    {
        std::lock_guard<std::mutex> lock(_serverMutex);
        for (int fd : _watchedSockets.items()) {
            polled.push_back(pollfd{fd, events, 0});
        }
    }
    std::vector<int> ready;
    timespec timeout{0, linksocket::kReadyWaitUs * 1000};
    if (polled.empty() || ppoll(polled.data(), polled.size(), &timeout, nullptr) <= 0) {
        return ready;
    }
    for (const pollfd& p : polled) {
        if (p.revents & (events | POLLERR | POLLHUP)) {
            ready.push_back(p.fd);
        }
    }
    return ready;
}

int CNetWorkServer::recvStep() {
    std::vector<int> ready = readySockets(POLLIN);
    if (!ready.empty()) {
        if (_listenFd >= 0 && contains(ready, _listenFd)) {
            acceptClient(_listenFd);
        }
        readClients(ready);
    }
    sweepClients();
    return ready.empty() ? NET_FAIL : NET_OK;
}

int CNetWorkServer::acceptClient(int listener) {
    // Connections of other users are refused as they come, so a stream of them can neither
    // fill the listen backlog nor delay a room: they are taken until one of ours is, or none
    // waits.
    for (int refused = 0; refused < kMaxRefusedPerPass; ++refused) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return NET_FAIL;
        }
        uid_t owner = 0;
        const bool known = platform::tcpPeerOwner(fd, &owner);
        if (known && owner == geteuid()) {
            return admitClient(fd);
        }
        refuseClient(fd, known ? std::optional<uid_t>(owner) : std::nullopt);
    }
    return NET_FAIL;
}

void CNetWorkServer::refuseClient(int fd, std::optional<uid_t> owner) {
    linksocket::setLingerReset(fd);
    ::close(fd);
    // At most one line a second, so a stream of strangers cannot flood the log.
    ++_refusedSinceLog;
    uint32_t now = LinkClock::nowMs();
    if (!_refusalLogged || static_cast<uint32_t>(now - _lastRefusalLogMs) >= 1000) {
        if (owner) {
            cocos2d::log("link: refused %u connection(s) of other users (the last of user %u)",
                         _refusedSinceLog, static_cast<unsigned>(*owner));
        } else {
            cocos2d::log(
                "link: refused %u connection(s) of other users (the last of an "
                "unknown user)",
                _refusedSinceLog);
        }
        _refusedSinceLog = 0;
        _lastRefusalLogMs = now;
        _refusalLogged = true;
    }
}

int CNetWorkServer::admitClient(int fd) {
    linksocket::setLingerReset(fd);
    linksocket::setNoDelay(fd);
    linksocket::setBufferSizes(fd, linksocket::kSocketBufferBytes);
    linksocket::setKeepAlive(fd);
    ClientPtr client;
    try {
        client = std::make_shared<tagNetWorkClientInfo>();
        client->sock = newConnectionHandle();
        client->fd = fd;
        client->server = this;
        std::lock_guard<std::mutex> lock(_serverMutex);
        _clients.emplace(client->sock, client);
        _watchedSockets.add(fd);
    } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(_serverMutex);
        if (client) {
            _clients.erase(client->sock);
        }
        _watchedSockets.remove(fd);
        ::close(fd);
        return NET_OK;
    }
    pushNetEvent(client->sock, NET_EVENT_OPENED, 0, "", 0, 0);
    return NET_OK;
}

int CNetWorkServer::readClients(const std::vector<int>& readyFds) {
    ClientTable table = copyClients();
    // Round the table from where the last pass had to stop, so that while the game thread is
    // behind every sender gets its turn.
    auto start = table.lower_bound(_resumeHandle);
    int32_t firstHeldBack = 0;
    for (size_t i = 0; i < table.size(); ++i, ++start) {
        if (start == table.end()) {
            start = table.begin();
        }
        tagNetWorkClientInfo& client = *start->second;
        if (client.isClosed() || !contains(readyFds, client.fd)) {
            continue;
        }
        if (recvQueueFull()) {
            // Not idle: its bytes wait in the socket until the game thread has caught up.
            client.lastRecvTick = LinkClock::nowMs();
            if (firstHeldBack == 0) {
                firstHeldBack = client.sock;
            }
            continue;
        }
        serveClient(start->second);
    }
    _resumeHandle = firstHeldBack;
    return NET_OK;
}

uint32_t CNetWorkServer::readRoom(const tagNetWorkClientInfo& client) {
    // Room for what the socket buffers may hold, or for the whole of a larger packet that has
    // begun, so that it arrives in few reads.
    uint64_t want = kReadChunk;
    if (client.recvUsed >= PacketHeader::kSize) {
        int64_t total = PacketHeader::read(client.recvBuffer).packetLen();
        want = std::max<uint64_t>(want, total > 0 ? static_cast<uint64_t>(total) : 0);
    }
    want = std::min<uint64_t>(want, tagNetWorkClientInfo::kBufferLimit);
    return want > client.recvUsed ? static_cast<uint32_t>(want - client.recvUsed) : 1;
}

void CNetWorkServer::serveClient(const ClientPtr& pointer) {
    tagNetWorkClientInfo& client = *pointer;
    if (client.recvUsed > 0) {
        readClient(client);
        if (!client.isClosed()) {
            parseClientData(pointer);
        }
        return;
    }
    // Nothing begun: read into the receive thread's own buffer and keep only an incomplete
    // rest, so that a connection of small packets never holds storage of its own.
    _scratch.resize(kReadChunk);
    ssize_t n = receive(client, _scratch.data(), _scratch.size());
    if (n <= 0) {
        return;
    }
    size_t taken = takePackets(client, _scratch.data(), static_cast<size_t>(n));
    auto rest = static_cast<uint32_t>(static_cast<size_t>(n) - taken);
    if (rest == 0 || client.isClosed()) {
        return;
    }
    if (!reserveClientBuffer(client, rest, ClientBuffer::Receive)) {
        client.markClosed();
        return;
    }
    memcpy(client.recvBuffer, _scratch.data() + taken, rest);
    client.recvUsed = rest;
}

void CNetWorkServer::readClient(tagNetWorkClientInfo& client) {
    uint32_t room = readRoom(client);
    if (!reserveClientBuffer(client, room, ClientBuffer::Receive) &&
        !reserveClientBuffer(client, 1, ClientBuffer::Receive)) {
        client.markClosed();  // a full buffer that holds no whole packet
        return;
    }
    ssize_t n =
        receive(client, client.recvBuffer + client.recvUsed, client.recvCapacity - client.recvUsed);
    if (n > 0) {
        client.recvUsed += static_cast<uint32_t>(n);
    }
}

ssize_t CNetWorkServer::receive(tagNetWorkClientInfo& client, char* into, size_t room) {
    ssize_t n = recv(client.fd, into, room, MSG_DONTWAIT);
    if (n < 0 && linksocket::isTransientError(errno)) {
        return 0;
    }
    if (n <= 0) {
        client.markClosed();
        return n;
    }
    client.lastRecvTick = LinkClock::nowMs();
    return n;
}

int CNetWorkServer::parseClientData(const ClientPtr& pointer) {
    tagNetWorkClientInfo& client = *pointer;
    size_t p = takePackets(client, client.recvBuffer, client.recvUsed);
    if (p > 0) {
        memmove(client.recvBuffer, client.recvBuffer + p, client.recvUsed - p);
        client.recvUsed -= static_cast<uint32_t>(p);
        releaseEmptyClientBuffer(client, ClientBuffer::Receive);
    }
    return NET_OK;
}

size_t CNetWorkServer::takePackets(tagNetWorkClientInfo& client, const char* bytes, size_t length) {
    size_t p = 0;
    while (length - p >= PacketHeader::kSize) {
        const char* at = bytes + p;
        PacketHeader header = PacketHeader::read(at);
        int64_t total = header.packetLen();
        if (header.bodyLen < 0 || total > kServerMaxPacketLen) {
            client.markClosed();
            break;
        }
        if (length - p < static_cast<uint64_t>(total)) {
            break;
        }
        if (header.type == MSG_ECHO && header.bodyLen == 0) {
            echo(client, at);
        } else {
            pushRecvPacket(makeRawData(client.sock, at, static_cast<int32_t>(total), client.fd));
        }
        p += static_cast<size_t>(total);
    }
    return p;
}

void CNetWorkServer::echo(tagNetWorkClientInfo& client, const char* header) {
    std::lock_guard<std::mutex> lock(client.mutex);
    appendSendData(header, PacketHeader::kSize, client);  // dropped when there is no room
}

int CNetWorkServer::pushSendPacket(NetWorkRawDataPtr packet) {
    if (!packet || packet->len <= 0 || !packet->data) {
        return NET_FAIL;
    }
    ClientPtr client = findClient(packet->sock);
    if (!client) {
        return NET_FAIL;
    }
    std::lock_guard<std::mutex> lock(client->mutex);
    if (client->isClosed()) {
        return NET_FAIL;  // it would never be sent
    }
    return appendSendData(packet->data.get(), static_cast<uint32_t>(packet->len), *client);
}

int CNetWorkServer::sendStep() {
    closeRetiredSockets();
    std::vector<int> writable = readySockets(POLLOUT);
    if (writable.empty()) {
        return NET_FAIL;
    }
    for (auto& entry : copyClients()) {
        if (contains(writable, entry.second->fd)) {
            writeClient(*entry.second);
        }
    }
    return NET_OK;
}

void CNetWorkServer::writeClient(tagNetWorkClientInfo& client) {
    std::lock_guard<std::mutex> lock(client.mutex);
    if (client.isClosed() || client.sendUsed == 0) {
        return;
    }
    size_t count = std::min<size_t>(client.sendUsed, kMaxSendPerPass);
    ssize_t sent = send(client.fd, client.sendBuffer, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
        auto k = static_cast<uint32_t>(sent);
        memmove(client.sendBuffer, client.sendBuffer + k, client.sendUsed - k);
        client.sendUsed -= k;
        releaseEmptyClientBuffer(client, ClientBuffer::Send);
    } else if (sent == 0 || !linksocket::isTransientError(errno)) {
        client.markClosed();
    }
}

int CNetWorkServer::sweepClients() {
    std::lock_guard<std::mutex> lock(_serverMutex);
    uint32_t now = LinkClock::nowMs();
    for (auto it = _clients.begin(); it != _clients.end();) {
        ClientPtr client = it->second;
        if (!client->isClosed() &&
            static_cast<uint32_t>(now - client->lastRecvTick) <= kIdleLimitMs) {
            releaseIdleBuffers(*client, now);
            ++it;
            continue;
        }
        NetAddress peer;
        peer.ip = "";
        getPeerAddress(client->fd, &peer);
        {
            std::lock_guard<std::mutex> clientLock(client->mutex);
            client->markClosed();
        }
        it = _clients.erase(it);
        _watchedSockets.remove(client->fd);
        // The send thread closes it on its next pass, when it no longer holds a copy of it.
        _retiredSockets.push_back(client->fd);
        // Purged before the event is queued, so no packet of the connection follows its end.
        _sendList.removeBySocket(client->sock);
        _recvList.removeBySocket(client->sock);
        pushNetEvent(client->sock, NET_EVENT_CLOSED, 0, peer.ip, peer.port, 0);
    }
    return NET_OK;
}

void CNetWorkServer::releaseIdleBuffers(tagNetWorkClientInfo& client, uint32_t now) {
    releaseIdleClientBuffer(client, ClientBuffer::Receive, now);  // this thread's own
    std::lock_guard<std::mutex> lock(client.mutex);
    releaseIdleClientBuffer(client, ClientBuffer::Send, now);
}

void CNetWorkServer::closeRetiredSockets() {
    std::vector<int> retired;
    {
        std::lock_guard<std::mutex> lock(_serverMutex);
        retired.swap(_retiredSockets);
    }
    for (int fd : retired) {
        ::close(fd);
    }
}
