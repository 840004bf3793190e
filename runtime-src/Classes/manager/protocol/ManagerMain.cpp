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

namespace {

constexpr float kExitCheckSeconds = 1.0f;

// Equal texts, in a time that depends only on their lengths.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Collects differing bits instead of stopping at the first difference. For "abc" and "abd"
        // the last step gives 0x63 ^ 0x64 = 0x07, so the result is not zero.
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
    _acceptedConnections.clear();
    return createNetwork(kModeServer, address);
}

void ManagerMain::prepareNetwork(NetworkBase& endpoint) {
    if (auto* server = dynamic_cast<CNetWorkServer*>(&endpoint)) {
        server->requireAdmission();
    }
}

void ManagerMain::onNetworkEvent(const tagENVC_NETWORK_MSG& event) {
    // A connection's closed event comes after every packet it had queued.
    if (event.isListener != 0 || event.event != NET_EVENT_CLOSED) {
        return;
    }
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
    // Heartbeats are answered by the link itself, whatever the game thread is doing.
    if (header.type == MSG_HELLO) {
        onHello(header.uid, sock, body, header.bodyLen);
    } else if (header.type == MSG_DATA && _acceptedConnections.count(sock) != 0) {
        notifyLuaMessage(header.uid, body, header.bodyLen);
    }
}

void ManagerMain::onHello(int32_t uid, int32_t sock, const char* body, int32_t bodyLen) {
    std::map<std::string, std::string> params =
        jsonToStringMap(std::string(body, static_cast<size_t>(bodyLen)));
    if (takeIssuedSecret(uid, params)) {
        acceptRoom(uid, sock, std::move(params), nullptr);
    } else if (uidIssued(uid) || !askLeftRoomCheck(uid, sock, std::move(params))) {
        closeConnection(sock);  // not one of this program's rooms
    }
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

bool ManagerMain::uidIssued(int32_t uid) const {
    // The uid of a room this process started is its secret holder's alone.
    auto room = _subProcesses.find(uid);
    return room != _subProcesses.end() && !room->second.secret.empty();
}

CNetWorkServer::ClientPtr ManagerMain::connectionOf(int32_t sock) const {
    auto* server = dynamic_cast<CNetWorkServer*>(getNetwork());
    return server != nullptr ? server->findClient(sock) : nullptr;
}

bool ManagerMain::askLeftRoomCheck(int32_t uid, int32_t sock,
                                   std::map<std::string, std::string> params) {
    CNetWorkServer::ClientPtr client = connectionOf(sock);
    LeftRoomCheck::Hello hello;
    hello.sock = sock;
    hello.uid = uid;
    hello.params = std::move(params);
    return client && connectionEnds(client, &hello.near, &hello.far) &&
           _leftRoomCheck.ask(std::move(hello));
}

void ManagerMain::takeCheckedHellos() {
    for (LeftRoomCheck::Verdict& verdict : _leftRoomCheck.takeVerdicts()) {
        LeftRoomCheck::Hello& hello = verdict.hello;
        CNetWorkServer::ClientPtr client = connectionOf(hello.sock);
        // The uid may have been given to a room started meanwhile.
        if (!verdict.process || uidIssued(hello.uid) || !client || client->isClosed()) {
            closeConnection(hello.sock);
            continue;
        }
        acceptRoom(hello.uid, hello.sock, std::move(hello.params), std::move(verdict.process));
    }
}

void ManagerMain::acceptRoom(int32_t uid, int32_t sock, std::map<std::string, std::string> params,
                             std::unique_ptr<platform::ProcessHandle> process) {
    admitConnection(sock);
    sendHeaderOnly(sock, MSG_HELLO);
    registerSubProcess(uid, sock, std::move(params), std::move(process));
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

bool ManagerMain::sendHeaderOnly(int32_t sock, int32_t type) {
    const std::vector<char> packet = buildPacket(0, type);
    // The packet is copied into the send queue, so the local buffer may go when this returns.
    return sendPacket(sock, packet.data(), static_cast<int32_t>(packet.size())) == NET_OK;
}

void ManagerMain::closeConnection(int32_t sock) {
    _acceptedConnections.erase(sock);
    CNetWorkServer::ClientPtr client = connectionOf(sock);
    if (client) {
        // The receive thread's next sweep closes it and queues its closed event.
        std::lock_guard<std::mutex> lock(client->mutex);
        client->markClosed();
    }
}

void ManagerMain::admitConnection(int32_t sock) {
    _acceptedConnections.insert(sock);
    if (auto* server = dynamic_cast<CNetWorkServer*>(getNetwork())) {
        server->admitPeer(sock);
    }
}

void ManagerMain::onTimer(float dt) {
    // A room closed by closeSubProcess may take longer to end than its wait, and a room
    // replaced under its uid is no longer in the table: nothing else would collect them.
    platform::ProcessHandle::reapDroppedChildren();
    takeCheckedHellos();
    _timerSum += dt;
    if (_timerSum < kExitCheckSeconds) {
        return;
    }
    checkExitedRooms();
    _timerSum = 0;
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
        // A room's end is told after what its connection brought: once that connection's
        // closed event came, which follows the last of its packets.
        if (it == _subProcesses.end() || !it->second.process ||
            _acceptedConnections.count(it->second.sock) != 0 || it->second.process->isRunning()) {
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
