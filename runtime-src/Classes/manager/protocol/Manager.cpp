#include "manager/protocol/Manager.h"

#include <chrono>
#include <exception>
#include <utility>

#include "base/CCDirector.h"
#include "base/CCLog.h"
#include "base/CCScheduler.h"
#include "manager/network/NetWorkClient.h"
#include "manager/network/NetWorkServer.h"
#include "scripting/CCLuaEngine.h"
#include "scripting/ScriptValue.h"

namespace {

// Not owned here: the constructor sets it and the destructor clears it. The manager constructed
// last is the one getInstance returns.
Manager* instance = nullptr;

constexpr std::chrono::milliseconds kFinishSendingLimit{1000};

// Hands the table to the Lua function kept under handler; a Lua error stops at the protected
// call (and its error handler), and the stack is left as it was.
void callLuaHandler(int handler, const cocos2d::ScriptValueDict& table) {
    cocos2d::LuaStack* stack = cocos2d::LuaEngine::getInstance()->getStack();
    stack->pushScriptValueDict(table);
    stack->callFunctionByRef(handler, 1);
}

cocos2d::ScriptValueDict tableOf(int msgType) {
    return {{"msgType", cocos2d::ScriptValue::fromInt(msgType)}};
}

}  // namespace

Manager::Manager() {
    instance = this;
}

Manager::~Manager() {
    // With A built and then B, destroying A must leave B registered.
    if (instance == this) {
        instance = nullptr;
    }
    unscheduleUpdate();  // the scheduler must never call a destroyed manager
}

Manager* Manager::getInstance() {
    return instance;
}

int Manager::startTcp(const char* ip, int port, int cacheSize, int cacheId) {
    if (_network) {
        return NET_FAIL;  // one link at a time: the running one stays as it is
    }
    NetAddress address;
    address.ip = ip != nullptr ? ip : "";
    address.port = port;
    // Nothing is scheduled and no cache is made before this succeeds, so a failed start needs no
    // undoing here.
    const int status = openNetwork(address);
    if (status != NET_OK) {
        return status;
    }
    scheduleUpdate();
    if (!_sharedCache) {
        _sharedCache = std::make_unique<SharedCache>();
    }
    // A cache whose store failed still works as a map local to this process.
    _sharedCache->init(_mode == kModeServer, cacheSize, cacheId);
    return NET_OK;
}

int Manager::stopTcp() {
    unscheduleUpdate();
    if (_network) {
        // A room's last messages (a table's result, say) are often sent just before its end.
        const size_t givenUp = _network->finishSending(kFinishSendingLimit);
        if (givenUp > 0) {
            cocos2d::log(
                "link: the end came before everything was sent: %zu queued message(s) "
                "given up",
                givenUp);
        }
    }
    destroyNetwork();
    _sharedCache.reset();
    return NET_OK;
}

int Manager::createNetwork(int newMode, const NetAddress& address) {
    _ip = address.ip;
    _port = address.port;
    _mode = newMode;
    destroyNetwork();  // an endpoint already there never outlives its replacement's start
    try {
        if (newMode == kModeServer) {
            _network = std::make_unique<CNetWorkServer>("s_command");
        } else if (newMode == kModeClient) {
            _network = std::make_unique<CNetWorkClient>("command");
        } else {
            return NET_FAIL;
        }
    } catch (const std::exception&) {
        _network.reset();
        return NET_FAIL;
    }
    prepareNetwork(*_network);
    if (_network->open(_ip.c_str(), _port) != NET_OK) {
        _network.reset();
        return NET_FAIL;
    }
    _network->startThreads();
    return NET_OK;
}

int Manager::sendPacket(int32_t socket, const void* bytes, int32_t length) {
    if (bytes == nullptr || length <= 0 || !_network) {
        return NET_FAIL;
    }
    NetWorkRawDataPtr record = makeRawData(socket, bytes, length);
    if (!record) {
        return NET_FAIL;
    }
    // Success means queued, not delivered: the endpoint's threads do the sending later.
    return _network->pushSendPacket(std::move(record));
}

void Manager::update(float dt) {
    if (_network && !handleControlPackets()) {
        return;  // a script stopped the manager from inside a hello's notification
    }
    onTimer(dt);
    if (!_network) {
        return;
    }
    tagENVC_NETWORK_MSG event;
    if (!_network->popNetEvent(event)) {
        onNetworkEvent(event);
    }
    if (!_network) {
        return;  // a script stopped the manager from inside the event's notification
    }
    NetWorkRawDataPtr packet;
    if (!_network->popRecvPacket(packet)) {
        onPacket(packet);
    }
}

bool Manager::handleControlPackets() {
    // Only those that wait now: what arrives meanwhile is for the next frame.
    for (size_t waiting = _network->controlQueue().size(); waiting > 0; --waiting) {
        NetWorkRawDataPtr packet;
        if (_network->popControlPacket(packet)) {
            break;
        }
        onPacket(packet);
        if (!_network) {
            return false;
        }
    }
    return true;
}

void Manager::notifyLuaMessage(int32_t uid, const void* bytes, int32_t length) {
    if (_luaHandler == 0) {
        return;
    }
    cocos2d::ScriptValueDict table = tableOf(kMsgData);
    table.emplace("uId", cocos2d::ScriptValue::fromInt(uid));
    table.emplace("length", cocos2d::ScriptValue::fromInt(length));
    table.emplace("msg", cocos2d::ScriptValue::fromBytes(bytes, length));
    callLuaHandler(_luaHandler, table);
}

void Manager::notifyLuaPeerGone(int32_t uid) {
    if (_luaHandler == 0) {
        return;
    }
    cocos2d::ScriptValueDict table = tableOf(kMsgPeerGone);
    table.emplace("uId", cocos2d::ScriptValue::fromInt(uid));
    callLuaHandler(_luaHandler, table);
}

void Manager::notifyLuaPeerReady(std::map<std::string, std::string> params) {
    if (_luaHandler == 0) {
        return;
    }
    cocos2d::ScriptValueDict table = tableOf(kMsgPeerReady);
    for (const auto& pair : params) {
        // An entry already there ("msgType") is kept; values end at their first zero byte.
        table.emplace(pair.first, cocos2d::ScriptValue::fromString(pair.second.c_str()));
    }
    callLuaHandler(_luaHandler, table);
}

void Manager::notifyLuaReconnecting() {
    if (_luaHandler != 0) {
        callLuaHandler(_luaHandler, tableOf(kMsgReconnecting));
    }
}

void Manager::setCacheData(const std::string& key, std::string value) {
    if (_sharedCache) {
        _sharedCache->setCacheData(key, std::move(value));
    }
}

std::string Manager::getCacheData(const std::string& key) {
    return _sharedCache ? _sharedCache->getCacheData(key) : std::string();
}

int Manager::openNetwork(const NetAddress& /*address*/) {
    return NET_FAIL;
}

void Manager::onNetworkEvent(const tagENVC_NETWORK_MSG& /*event*/) {}

void Manager::onPacket(const NetWorkRawDataPtr& /*packet*/) {}

void Manager::onTimer(float /*dt*/) {}

void Manager::scheduleUpdate() {
    _scheduled = true;
    // The lambda holds a bare this, so the entry must be removed before the object dies. The
    // second this is the key by which unscheduleUpdate finds the entry.
    cocos2d::Director::getInstance()->getScheduler()->schedulePerFrame(
        [this](float dt) { update(dt); }, this, 0, false);
}

void Manager::unscheduleUpdate() {
    // Makes repeated calls harmless, as when stopTcp is followed by the destructor, and leaves the
    // Director alone if nothing was scheduled.
    if (_scheduled) {
        _scheduled = false;
        cocos2d::Director::getInstance()->getScheduler()->unscheduleUpdate(this);
    }
}

void Manager::destroyNetwork() {
    if (_network) {
        // The threads use the endpoint, so they stop before it is closed and freed.
        _network->stopThreads();
        _network->close();
        _network.reset();
    }
}
