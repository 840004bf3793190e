#include "manager/protocol/ManagerSub.h"

#include <vector>

#include "manager/network/NetWorkServer.h"
#include "manager/network/PacketHeader.h"
#include "manager/protocol/JsonStringMap.h"
#include "manager/protocol/ManagerMainExport.h"
#include "manager/protocol/RoomLaunchOptions.h"
#include "manager/protocol/RoomSecret.h"
#include "manager/protocol/WindowControl.h"

bool ManagerSub::init() {
    _uid = 0;
    _retryCount = 0;
    _timerSum = 0;
    _reconnectPending = false;
    _sock = 0;
    _secret = takeRoomSecret();
    return true;
}

bool ManagerSub::startTcp(const char* ip, int port, int cacheSize, int cacheId) {
    const bool connected = Manager::startTcp(ip, port, cacheSize, cacheId) == NET_OK;
    // A live first connection is not pending: its opened event comes in the first frame,
    // and a long first frame must not reopen it.
    _reconnectPending = !connected;
    if (!connected) {
        scheduleUpdate();  // the one-second ticks make the attempts
    }
    return connected;
}

bool ManagerSub::startTcp(const char* /*ip*/, int /*port*/) {
    return false;
}

bool ManagerSub::stopTcp() {
    return managerexport::stopTcp(*this);
}

bool ManagerSub::sendMsgToMain(const char* msg, int32_t length) {
    // Not connected: the packet would never leave. Too large: it would cost the connection.
    if (_sock == 0 || length < 0 || (length > 0 && msg == nullptr) ||
        PacketHeader::kSize + static_cast<int64_t>(length) >
            CNetWorkServer::kLargestAcceptedPacket) {
        return false;
    }
    const std::vector<char> packet = buildPacket(_uid, MSG_DATA, msg, length);
    return sendPacket(0, packet.data(), static_cast<int32_t>(packet.size())) == NET_OK;
}

void ManagerSub::registerLuaCallback(int handler) {
    managerexport::registerLuaCallback(*this, handler);
}

void ManagerSub::setUId(int32_t value) {
    _uid = value;
}

void ManagerSub::flashSelfWin(bool stop) {
    managerexport::flashSelfWin(stop);
}

void ManagerSub::setCacheData(const std::string& key, std::string value) {
    managerexport::setCacheData(*this, key, std::move(value));
}

std::string ManagerSub::getCacheData(const std::string& key) {
    return managerexport::getCacheData(*this, key);
}

int ManagerSub::openNetwork(const NetAddress& address) {
    return createNetwork(kModeClient, address);
}

void ManagerSub::onNetworkEvent(const tagENVC_NETWORK_MSG& event) {
    if (event.isListener == 1) {
        return;
    }
    if (event.event == NET_EVENT_CLOSED) {
        _reconnectPending = true;
        _sock = 0;
        notifyLuaReconnecting();
    } else if (event.event == NET_EVENT_OPENED) {
        onConnected(event.sock);
    }
}

// The attempts are counted on until the main process accepts the hello: a main that refuses
// it closes the connection, and that counts as a failed attempt.
void ManagerSub::onConnected(int32_t connection) {
    _sock = connection;
    _reconnectPending = false;
    sendHello();
    sendHeaderOnly(MSG_HEARTBEAT);
    notifyLuaPeerReady({});
}

StartUpParams ManagerSub::helloParams() const {
    return getStartUpParams();
}

// The hello's JSON object: the start-up parameters and the secret, which only the process's
// environment gave (a pair of that key from the command line is not passed on).
void ManagerSub::sendHello() {
    StartUpParams params = helloParams();
    params.erase(kRoomSecretKey);
    if (!_secret.empty()) {
        params[kRoomSecretKey] = _secret;
    }
    const std::string body = stringMapToJson(params);
    const std::vector<char> packet =
        buildPacket(_uid, MSG_HELLO, body.data(), static_cast<int32_t>(body.size()));
    sendPacket(0, packet.data(), static_cast<int32_t>(packet.size()));
}

void ManagerSub::sendHeaderOnly(int32_t type) {
    const std::vector<char> packet = buildPacket(_uid, type);
    sendPacket(0, packet.data(), static_cast<int32_t>(packet.size()));
}

void ManagerSub::onPacket(const NetWorkRawDataPtr& packet) {
    if (!packet || !packet->data || packet->len < static_cast<int32_t>(PacketHeader::kSize)) {
        return;
    }
    const PacketHeader header = PacketHeader::read(packet->data.get());
    if (header.type == MSG_DATA) {
        notifyLuaMessage(0, packet->data.get() + PacketHeader::kSize,
                         packet->len - static_cast<int32_t>(PacketHeader::kSize));
    } else if (header.type == MSG_FLASH) {
        windowcontrol::flashAndRaiseSelf();
    } else if (header.type == MSG_HELLO) {
        _retryCount = 0;  // the main process accepted this connection's hello
    }
}

void ManagerSub::onTimer(float dt) {
    _timerSum += dt;
    if (_timerSum < kRetryInterval) {
        return;
    }
    if (_reconnectPending) {
        retryConnection();
    }
    _timerSum = 0;  // a long frame makes one tick, not several
}

void ManagerSub::retryConnection() {
    NetworkBase* endpoint = getNetwork();
    if (endpoint != nullptr) {
        endpoint->stopThreads();  // after a lost connection they have ended already
    }
    if (_retryCount >= kMaxRetries) {
        _reconnectPending = false;
        notifyLuaPeerGone(0);
        return;
    }
    ++_retryCount;
    if (endpoint == nullptr) {
        // The first connection failed: the attempt makes the endpoint (without a shared
        // cache, which only a successful first start opens).
        NetAddress address;
        address.ip = getIp();
        address.port = getPort();
        createNetwork(kModeClient, address);
        return;
    }
    if (endpoint->open(getIp().c_str(), getPort()) == NET_OK) {
        endpoint->startThreads();
    }
}
