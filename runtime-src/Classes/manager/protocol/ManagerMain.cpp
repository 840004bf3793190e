#include "manager/protocol/ManagerMain.h"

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
#include "platform/WindowEnumeration.h"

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

// A handle on the process behind a room window, only when it is one of this user's rooms. The
// handle is taken before the checks, so the process checked is the process held.
std::unique_ptr<platform::ProcessHandle> openRoomProcess(Display* display,
                                                         platform::WindowId window) {
    std::optional<pid_t> pid = platform::windowProcessId(display, window);
    if (!pid) {
        return nullptr;
    }
    auto handle = std::make_unique<platform::ProcessHandle>(platform::ProcessHandle::open(*pid));
    if (!handle->valid() || !platform::runsThisProgramAsThisUser(*pid) || !handle->isRunning()) {
        return nullptr;
    }
    return handle;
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
        std::map<std::string, std::string> params =
            jsonToStringMap(std::string(body, static_cast<size_t>(header.bodyLen)));
        if (!takeIssuedSecret(params)) {
            closeConnection(sock);  // not one of our rooms
            return;
        }
        admitConnection(sock);
        registerSubProcess(header.uid, sock, std::move(params));
    } else if (header.type == MSG_DATA && _acceptedConnections.count(sock) != 0) {
        notifyLuaMessage(header.uid, body, header.bodyLen);
    }
}

bool ManagerMain::takeIssuedSecret(std::map<std::string, std::string>& params) const {
    auto it = params.find(kRoomSecretKey);
    if (it == params.end()) {
        return false;
    }
    const std::string secret = std::move(it->second);
    params.erase(it);
    bool issued = false;
    for (const std::string& candidate : _issuedSecrets) {
        issued |= sameSecret(candidate, secret);
    }
    return issued;
}

void ManagerMain::registerSubProcess(int32_t uid, int32_t sock,
                                     std::map<std::string, std::string> params) {
    auto it = _subProcesses.find(uid);
    if (it != _subProcesses.end()) {
        it->second.sock = sock;
    } else {
        SubProcessInfo info;
        info.sock = sock;
        auto roomId = params.find("roomId");
        auto* display = static_cast<Display*>(ownDisplay());
        if (roomId != params.end() && display != nullptr) {
            std::optional<platform::WindowId> window =
                windowcontrol::findRoomWindow(display, leadingDecimalInteger(roomId->second));
            if (window) {
                info.window = *window;
                info.process = openRoomProcess(display, *window);
            }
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
