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
    sweepClients(true);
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
    if (_listenFd >= 0 && contains(ready, _listenFd)) {
        acceptClient(_listenFd);
    }
    readClients(ready);  // also without new bytes: packets held back may go now
    sweepClients();
    return ready.empty() ? NET_FAIL : NET_OK;
}

int CNetWorkServer::acceptClient(int listener) {
    // Connections of other users are refused as they come, so a stream of them can neither
    // fill the listen backlog nor delay a room: they are taken until one of ours is, or none
    // waits.
    if (_eventList.full()) {
        // The game thread is far behind: new connections wait in the backlog until it has
        // taken the events that wait, so none is ever dropped.
        return NET_FAIL;
    }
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
    if (!placeForStranger()) {
        linksocket::setLingerReset(fd);
        ::close(fd);
        return NET_FAIL;
    }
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
        if (!_admissionRequired) {
            client->admit();
        }
        std::lock_guard<std::mutex> lock(_serverMutex);
        if (!_watchedSockets.add(fd)) {
            ::close(fd);  // never a connection that is not read
            return NET_FAIL;
        }
        _clients.emplace(client->sock, client);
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

bool CNetWorkServer::placeForStranger() {
    if (!_admissionRequired) {
        return true;
    }
    std::lock_guard<std::mutex> lock(_serverMutex);
    size_t strangers = 0;
    ClientPtr oldestSilent;  // handles grow: the first in the table is the oldest
    for (const auto& entry : _clients) {
        const tagNetWorkClientInfo& client = *entry.second;
        if (client.isClosed() || client.isAdmitted()) {
            continue;
        }
        ++strangers;
        if (!oldestSilent && !client.saidHello) {
            oldestSilent = entry.second;
        }
    }
    if (strangers < kMaxUnadmitted) {
        return true;
    }
    if (!oldestSilent) {
        return false;  // every one waits for its hello to be judged
    }
    std::lock_guard<std::mutex> clientLock(oldestSilent->mutex);
    oldestSilent->markClosed();  // the sweep of this pass retires it
    return true;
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
        // One that holds packets is served without new bytes too: they may go now.
        if (client.isClosed() || (!contains(readyFds, client.fd) && !client.holdsPackets)) {
            continue;
        }
        client.handedOnData = false;
        serveClient(start->second);
        // The first that got nothing through begins the next pass, not one that did.
        if (firstHeldBack == 0 && client.heldBytes > 0 && client.isAdmitted() &&
            !client.handedOnData) {
            firstHeldBack = client.sock;
        }
    }
    _resumeHandle = firstHeldBack;
    return NET_OK;
}

uint32_t CNetWorkServer::readRoom(const tagNetWorkClientInfo& client) {
    // Room for what the socket buffers may hold, or for as much again as has arrived: a large
    // packet doubles its buffer as its bytes come, whatever length its header announces.
    return std::max<uint32_t>(kReadChunk, client.recvUsed);
}

bool CNetWorkServer::readsMore(const tagNetWorkClientInfo& client) {
    // Before its admission a connection holds little in all, a packet being read included.
    if (!client.isAdmitted()) {
        return client.recvUsed < kMaxHeldBytesUnadmitted;
    }
    return !client.holdsPackets || client.recvUsed < kMaxHeldBytes;
}

bool CNetWorkServer::mayQueueData(const tagNetWorkClientInfo& client) {
    // A connection with nothing queued may always queue one packet, so one that floods the
    // queue never keeps another's data out.
    return client.isAdmitted() && (!_recvList.full() || _recvList.countOf(client.sock) == 0);
}

bool CNetWorkServer::mayQueueControl(const tagNetWorkClientInfo& client) {
    return _controlList.countOf(client.sock) < kMaxControlPerConnection && !_controlList.full();
}

void CNetWorkServer::admitPeer(int32_t handle) {
    ClientPtr client = findClient(handle);
    if (client) {
        client->admit();
    }
}

void CNetWorkServer::serveClient(const ClientPtr& pointer) {
    tagNetWorkClientInfo& client = *pointer;
    if (client.recvUsed > 0) {
        if (!client.peerEnded) {
            readClient(client);
        }
        if (!client.isClosed()) {
            parseClientData(pointer);
        }
        endIfDrained(client);
        return;
    }
    if (client.peerEnded) {
        endIfDrained(client);
        return;
    }
    // Nothing begun: read into the receive thread's own buffer and keep only an incomplete
    // rest, so that a connection of small packets never holds storage of its own.
    _scratch.resize(kReadChunk);
    ssize_t n = receive(client, _scratch.data(), _scratch.size());
    if (n <= 0) {
        endIfDrained(client);
        return;
    }
    auto rest = static_cast<uint32_t>(takePackets(client, _scratch.data(), static_cast<size_t>(n)));
    if (rest == 0 || client.isClosed()) {
        return;
    }
    if (!reserveClientBuffer(client, rest, ClientBuffer::Receive)) {
        client.markClosed();
        return;
    }
    memcpy(client.recvBuffer, _scratch.data(), rest);
    client.recvUsed = rest;
}

void CNetWorkServer::readClient(tagNetWorkClientInfo& client) {
    if (!readsMore(client)) {
        holdBack(client);  // its bytes wait in the socket until what it holds can go
        return;
    }
    uint32_t room = readRoom(client);
    if (!client.isAdmitted()) {
        room = std::min(room, kMaxHeldBytesUnadmitted - client.recvUsed);
    }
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
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
        client.peerEnded = true;  // nothing more comes; what came is still handed on
        return 0;
    }
    if (n < 0) {
        client.markClosed();
        return n;
    }
    client.lastRecvTick = LinkClock::nowMs();
    return n;
}

void CNetWorkServer::endIfDrained(tagNetWorkClientInfo& client) {
    if (!client.peerEnded || client.isClosed()) {
        return;
    }
    if (!client.holdsPackets) {
        client.markClosed();  // an incomplete packet at the end can never be whole
        return;
    }
    client.lastRecvTick = LinkClock::nowMs();  // it waits for room, it is not silent
    unwatch(client);                           // its socket only says "ended" from now on
}

void CNetWorkServer::unwatch(tagNetWorkClientInfo& client) {
    if (client.watched) {
        std::lock_guard<std::mutex> lock(_serverMutex);
        unwatchLocked(client);
    }
}

void CNetWorkServer::unwatchLocked(tagNetWorkClientInfo& client) {
    if (client.watched) {
        _watchedSockets.remove(client.fd);
        client.watched = false;
    }
}

int CNetWorkServer::parseClientData(const ClientPtr& pointer) {
    tagNetWorkClientInfo& client = *pointer;
    const auto kept =
        static_cast<uint32_t>(takePackets(client, client.recvBuffer, client.recvUsed));
    if (kept != client.recvUsed) {
        client.recvUsed = kept;
        releaseEmptyClientBuffer(client, ClientBuffer::Receive);
    }
    return NET_OK;
}

size_t CNetWorkServer::releaseHeldData(tagNetWorkClientInfo& client, const char* bytes) {
    size_t p = 0;
    while (p < client.heldBytes && mayQueueData(client)) {
        const auto total = static_cast<size_t>(PacketHeader::read(bytes + p).packetLen());
        pushRecvPacket(makeRawData(client.sock, bytes + p, static_cast<int32_t>(total), client.fd));
        p += total;
    }
    return p;
}

size_t CNetWorkServer::takePackets(tagNetWorkClientInfo& client, char* bytes, size_t length) {
    // [released, held): data packets that still wait; they keep their order, and data behind
    // them waits too. Control records and echoes are taken out from behind them.
    const size_t released = releaseHeldData(client, bytes);
    client.handedOnData |= released > 0;
    size_t held = client.heldBytes;
    bool dataWaits = released < held;
    bool stopped = false;
    size_t p = held;
    while (length - p >= PacketHeader::kSize) {
        char* at = bytes + p;
        PacketHeader header = PacketHeader::read(at);
        int64_t total = header.packetLen();
        if (header.bodyLen < 0 || total > kServerMaxPacketLen ||
            (header.type == MSG_HELLO && header.bodyLen > kMaxHelloBody)) {
            client.markClosed();
            break;
        }
        if (length - p < static_cast<uint64_t>(total)) {
            break;
        }
        const auto size = static_cast<size_t>(total);
        if (header.type == MSG_ECHO && header.bodyLen == 0) {
            echo(client, at);
        } else if (header.type == MSG_HEARTBEAT) {
            answerHeartbeat(client);
        } else if (header.type != MSG_DATA && header.type != MSG_HELLO && !client.isAdmitted()) {
            // Dropped: before its admission only a connection's hello is judged, so anything
            // else queued would hold memory outside its bound for nobody.
        } else if (header.type != MSG_DATA) {
            if (!mayQueueControl(client)) {
                stopped = true;  // the rest waits until the game thread has taken some
                break;
            }
            _controlList.push(makeRawData(client.sock, at, static_cast<int32_t>(size), client.fd));
            client.saidHello |= header.type == MSG_HELLO;
        } else if (!dataWaits && mayQueueData(client)) {
            pushRecvPacket(makeRawData(client.sock, at, static_cast<int32_t>(size), client.fd));
            client.handedOnData = true;
        } else {
            dataWaits = true;
            if (held != p) {
                memmove(bytes + held, at, size);
            }
            held += size;
        }
        p += size;
    }
    const size_t heldNow = held - released;
    if (released > 0) {
        memmove(bytes, bytes + released, heldNow);
    }
    if (p != heldNow) {
        memmove(bytes + heldNow, bytes + p, length - p);
    }
    client.heldBytes = static_cast<uint32_t>(heldNow);
    client.holdsPackets = heldNow > 0 || stopped;
    return heldNow + (length - p);
}

void CNetWorkServer::holdBack(tagNetWorkClientInfo& client) {
    const uint32_t now = LinkClock::nowMs();
    client.lastRecvTick = now;
    if (static_cast<uint32_t>(now - client.keepAliveTick) <= kKeepAliveIntervalMs) {
        return;
    }
    client.keepAliveTick = now;
    answerHeartbeat(client);
}

void CNetWorkServer::echo(tagNetWorkClientInfo& client, const char* header) {
    std::lock_guard<std::mutex> lock(client.mutex);
    appendControlData(header, PacketHeader::kSize, client);  // dropped when there is no room
}

void CNetWorkServer::answerHeartbeat(tagNetWorkClientInfo& client) {
    // The same 32 bytes every time: a flood of heartbeats makes no allocation per answer.
    static const std::vector<char> heartbeat = buildPacket(0, MSG_HEARTBEAT);
    std::lock_guard<std::mutex> lock(client.mutex);
    appendControlData(heartbeat.data(), PacketHeader::kSize, client);  // dropped when no room
}

int CNetWorkServer::pushSendPacket(NetWorkRawDataPtr packet) {
    if (!packet || packet->len <= 0 || !packet->data) {
        return NET_FAIL;
    }
    ClientPtr client = findClient(packet->sock);
    if (!client) {
        return NET_FAIL;
    }
    const bool control = packet->len >= static_cast<int32_t>(PacketHeader::kSize) &&
                         PacketHeader::read(packet->data.get()).type != MSG_DATA;
    std::lock_guard<std::mutex> lock(client->mutex);
    if (client->isClosed()) {
        return NET_FAIL;  // it would never be sent
    }
    const auto n = static_cast<uint32_t>(packet->len);
    return control ? appendControlData(packet->data.get(), n, *client)
                   : appendSendData(packet->data.get(), n, *client);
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
    if (client.isClosed()) {
        return;
    }
    // Control records go between two packets, never inside one.
    if (client.sendPacketLeft == 0 && !writeControl(client)) {
        return;
    }
    writeData(client);
}

bool CNetWorkServer::writeControl(tagNetWorkClientInfo& client) {
    std::vector<char>& out = client.controlOut;
    if (out.empty()) {
        return true;
    }
    ssize_t sent = send(client.fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (!sentOrTransient(client, sent)) {
        return false;
    }
    out.erase(out.begin(), out.begin() + std::max<ssize_t>(sent, 0));
    if (out.empty() && out.capacity() > PacketHeader::kSize * 8) {
        std::vector<char>().swap(out);
    }
    return out.empty();
}

void CNetWorkServer::writeData(tagNetWorkClientInfo& client) {
    if (client.sendUsed == 0) {
        return;
    }
    size_t count = std::min<size_t>(client.sendUsed, kMaxSendPerPass);
    if (!client.controlOut.empty() && client.sendPacketLeft > 0) {
        count = std::min<size_t>(count, client.sendPacketLeft);  // then the control records
    }
    ssize_t sent = send(client.fd, client.sendBuffer, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (!sentOrTransient(client, sent) || sent <= 0) {
        return;
    }
    auto k = static_cast<uint32_t>(sent);
    // Follow the packet boundaries over what left: the buffer holds whole packets.
    for (uint32_t at = 0; at < k;) {
        if (client.sendPacketLeft == 0) {
            client.sendPacketLeft =
                static_cast<uint32_t>(PacketHeader::read(client.sendBuffer + at).packetLen());
        }
        const uint32_t step = std::min(client.sendPacketLeft, k - at);
        client.sendPacketLeft -= step;
        at += step;
    }
    memmove(client.sendBuffer, client.sendBuffer + k, client.sendUsed - k);
    client.sendUsed -= k;
    releaseEmptyClientBuffer(client, ClientBuffer::Send);
}

bool CNetWorkServer::sentOrTransient(tagNetWorkClientInfo& client, ssize_t sent) {
    if (sent > 0 || (sent < 0 && linksocket::isTransientError(errno))) {
        return true;
    }
    client.markClosed();
    return false;
}

bool CNetWorkServer::overdue(const tagNetWorkClientInfo& client, uint32_t now) const {
    if (static_cast<uint32_t>(now - client.lastRecvTick) > kIdleLimitMs) {
        return true;
    }
    // A hello that came waits for its owner's judgement, however long the game thread takes.
    return _admissionRequired && !client.isAdmitted() && !client.saidHello &&
           static_cast<uint32_t>(now - client.acceptedTick) > kHelloDeadlineMs;
}

int CNetWorkServer::sweepClients(bool everything) {
    std::lock_guard<std::mutex> lock(_serverMutex);
    uint32_t now = LinkClock::nowMs();
    for (auto it = _clients.begin(); it != _clients.end();) {
        ClientPtr client = it->second;
        if (!client->isClosed() && !overdue(*client, now)) {
            releaseIdleBuffers(*client, now);
            ++it;
            continue;
        }
        if (!everything && client->isAdmitted() &&
            (_recvList.countOf(client->sock) > 0 || _controlList.countOf(client->sock) > 0)) {
            // Its end is told once its owner has taken what it sent.
            client->markClosed();
            unwatchLocked(*client);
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
        unwatchLocked(*client);
        // The send thread closes it on its next pass, when it no longer holds a copy of it.
        _retiredSockets.push_back(client->fd);
        // Purged before the event is queued, so no packet of the connection follows its end
        // (an admitted one has none left: they were taken).
        _sendList.removeBySocket(client->sock);
        _recvList.removeBySocket(client->sock);
        _controlList.removeBySocket(client->sock);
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
