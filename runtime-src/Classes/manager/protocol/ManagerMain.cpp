#include "manager/protocol/ManagerMain.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "GameWindows.h"
#include "manager/network/LinkClock.h"
#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"
#include "manager/protocol/JsonStringMap.h"
#include "manager/protocol/RoomCommandLine.h"
#include "manager/protocol/RoomLaunchOptions.h"
#include "manager/protocol/WindowControl.h"
#include "platform/SelfProcess.h"
#include "platform/SocketOwner.h"

namespace {

constexpr float kExitCheckSeconds = 1.0f;

// Equal texts, in a time that depends only on their lengths.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

// The two ends of an open connection, read while the receive thread cannot retire its
// descriptor (it marks a connection closed under its mutex before it does).
bool connectionEnds(const CNetWorkServer::ClientPtr& client, sockaddr_in* near, sockaddr_in* far) {
    std::lock_guard<std::mutex> lock(client->mutex);
    socklen_t nearSize = sizeof *near;
    socklen_t farSize = sizeof *far;
    return !client->isClosed() &&
           getsockname(client->fd, reinterpret_cast<sockaddr*>(near), &nearSize) == 0 &&
           getpeername(client->fd, reinterpret_cast<sockaddr*>(far), &farSize) == 0 &&
           near->sin_family == AF_INET && far->sin_family == AF_INET;
}

}  // namespace

ManagerMain::ManagerMain() = default;

ManagerMain::~ManagerMain() = default;

bool ManagerMain::init() {
    _subProcesses.clear();
    _timerSum = 0;
    return true;
}

int ManagerMain::openNetwork(const NetAddress& address) {
    _awaitingHello.clear();
    _acceptedConnections.clear();
    return createNetwork(kModeServer, address);
}

void ManagerMain::prepareNetwork(NetworkBase& endpoint) {
    if (auto* server = dynamic_cast<CNetWorkServer*>(&endpoint)) {
        server->requireAdmission();
    }
}

void ManagerMain::onNetworkEvent(const tagENVC_NETWORK_MSG& event) {
    if (event.isListener != 0) {
        return;
    }
    if (event.event == NET_EVENT_OPENED) {
        if (_acceptedConnections.count(event.sock) == 0) {
            _awaitingHello.emplace(event.sock, LinkClock::nowMs());
        }
        return;
    }
    if (event.event != NET_EVENT_CLOSED) {
        return;
    }
    _awaitingHello.erase(event.sock);
    _acceptedConnections.erase(event.sock);
    for (auto& entry : _subProcesses) {
        if (entry.second.sock == event.sock) {
            entry.second.sock = 0;
            break;
        }
    }
}

void ManagerMain::onPacket(const NetWorkRawDataPtr& packet) {
    if (!packet || !packet->data || packet->len < static_cast<int32_t>(PacketHeader::kSize)) {
        return;
    }
    const PacketHeader header = PacketHeader::read(packet->data.get());
    if (header.packetLen() != packet->len) {
        return;
    }
    const char* body = packet->data.get() + PacketHeader::kSize;
    const int32_t sock = packet->sock;
    if (header.type == MSG_HEARTBEAT) {
        answerHeartbeat(sock);
    } else if (header.type == MSG_HELLO) {
        onHello(header.uid, sock, body, header.bodyLen);
    } else if (header.type == MSG_DATA && _acceptedConnections.count(sock) != 0) {
        notifyLuaMessage(header.uid, body, header.bodyLen);
    }
}

void ManagerMain::onHello(int32_t uid, int32_t sock, const char* body, int32_t bodyLen) {
    std::map<std::string, std::string> params =
        jsonToStringMap(std::string(body, static_cast<size_t>(bodyLen)));
    std::unique_ptr<platform::ProcessHandle> process;
    if (!takeIssuedSecret(uid, params)) {
        // The uid of a room this process started is its secret holder's alone.
        auto room = _subProcesses.find(uid);
        const bool uidIssued = room != _subProcesses.end() && !room->second.secret.empty();
        process = uidIssued ? nullptr : openConnectingRoom(sock);
        if (!process) {
            closeConnection(sock);  // not one of this program's rooms
            return;
        }
    }
    admitConnection(sock);
    sendHeaderOnly(sock, MSG_HELLO);
    registerSubProcess(uid, sock, std::move(params), std::move(process));
}

bool ManagerMain::takeIssuedSecret(int32_t uid, std::map<std::string, std::string>& params) const {
    auto it = params.find(kRoomSecretKey);
    if (it == params.end()) {
        return false;
    }
    const std::string secret = std::move(it->second);
    params.erase(it);
    auto room = _subProcesses.find(uid);
    return room != _subProcesses.end() && !room->second.secret.empty() &&
           sameSecret(room->second.secret, secret);
}

std::unique_ptr<platform::ProcessHandle> ManagerMain::openConnectingRoom(int32_t sock) {
    auto* server = dynamic_cast<CNetWorkServer*>(getNetwork());
    CNetWorkServer::ClientPtr client = server != nullptr ? server->findClient(sock) : nullptr;
    sockaddr_in near{};
    sockaddr_in far{};
    ino_t farSocket = 0;
    if (!client || !connectionEnds(client, &near, &far) ||
        !platform::tcpSocketInode(far, near, &farSocket)) {
        return nullptr;
    }
    const std::vector<pid_t> holders = platform::copiesOfThisProgramAloneHoldingSocket(farSocket);
    if (holders.empty() || holders.front() == getpid()) {
        return nullptr;
    }
    // Checked again once the handle is taken, so the process held is the process checked.
    auto handle =
        std::make_unique<platform::ProcessHandle>(platform::ProcessHandle::open(holders.front()));
    if (!handle->valid() || !platform::runsThisProgramAsThisUser(handle->pid()) ||
        !platform::holdsSocket(handle->pid(), farSocket) || !handle->isRunning()) {
        return nullptr;
    }
    return handle;
}

void ManagerMain::registerSubProcess(int32_t uid, int32_t sock,
                                     std::map<std::string, std::string> params,
                                     std::unique_ptr<platform::ProcessHandle> process) {
    auto it = _subProcesses.find(uid);
    if (it != _subProcesses.end()) {
        it->second.sock = sock;
    } else {
        SubProcessInfo info;
        info.sock = sock;
        info.process = std::move(process);
        auto roomId = params.find("roomId");
        auto* display = static_cast<Display*>(ownDisplay());
        if (roomId != params.end() && display != nullptr) {
            info.window =
                windowcontrol::findRoomWindow(display, leadingDecimalInteger(roomId->second))
                    .value_or(0);
        }
        _subProcesses.emplace(uid, std::move(info));
    }
    notifyLuaPeerReady(std::move(params));
}

void ManagerMain::answerHeartbeat(int32_t sock) {
    sendHeaderOnly(sock, MSG_HEARTBEAT);
}

bool ManagerMain::sendHeaderOnly(int32_t sock, int32_t type) {
    const std::vector<char> packet = buildPacket(0, type);
    return sendPacket(sock, packet.data(), static_cast<int32_t>(packet.size())) == NET_OK;
}

void ManagerMain::closeConnection(int32_t sock) {
    _awaitingHello.erase(sock);
    _acceptedConnections.erase(sock);
    auto* server = dynamic_cast<CNetWorkServer*>(getNetwork());
    CNetWorkServer::ClientPtr client = server != nullptr ? server->findClient(sock) : nullptr;
    if (client) {
        // The receive thread's next sweep closes it and queues its closed event.
        std::lock_guard<std::mutex> lock(client->mutex);
        client->markClosed();
    }
}

void ManagerMain::admitConnection(int32_t sock) {
    _awaitingHello.erase(sock);
    _acceptedConnections.insert(sock);
    if (auto* server = dynamic_cast<CNetWorkServer*>(getNetwork())) {
        server->admitPeer(sock);
    }
}

void ManagerMain::onTimer(float dt) {
    // A room closed by closeSubProcess may take longer to end than its wait, and a room
    // replaced under its uid is no longer in the table: nothing else would collect them.
    platform::ProcessHandle::reapDroppedChildren();
    closeSilentConnections();
    _timerSum += dt;
    if (_timerSum < kExitCheckSeconds) {
        return;
    }
    checkExitedRooms();
    _timerSum = 0;
}

void ManagerMain::closeSilentConnections() {
    // Every hello that has arrived was handed on before this (control records come first in
    // a frame, whatever data waits), so an overdue connection has said none.
    if (_awaitingHello.empty() || getNetwork() == nullptr) {
        return;
    }
    const uint32_t now = LinkClock::nowMs();
    std::vector<int32_t> overdue;
    for (const auto& [sock, openedAt] : _awaitingHello) {
        if (static_cast<uint32_t>(now - openedAt) > kHelloLimitMs) {
            overdue.push_back(sock);
        }
    }
    for (int32_t sock : overdue) {
        closeConnection(sock);
    }
}

void ManagerMain::checkExitedRooms() {
    // The script's callback may close or start rooms: walk the uids there were, and look each
    // up again.
    std::vector<int32_t> uids;
    for (const auto& entry : _subProcesses) {
        uids.push_back(entry.first);
    }
    for (int32_t uid : uids) {
        auto it = _subProcesses.find(uid);
        if (it == _subProcesses.end() || !it->second.process || it->second.process->isRunning()) {
            continue;
        }
        std::unique_ptr<platform::ProcessHandle> ended = std::move(it->second.process);
        notifyLuaPeerGone(uid);
        it = _subProcesses.find(uid);
        // A room the callback started under the same uid stays.
        if (it != _subProcesses.end() && !it->second.process) {
            _subProcesses.erase(it);
        }
    }
}
