#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/CCRef.h"
#include "manager/network/ECNetWork.h"
#include "manager/network/NetAddress.h"
#include "manager/protocol/SharedCache.h"

// The one multi-window manager of a process: its end of the local link (a server in the main
// process, a client in a room process), the shared cache, and the Lua function that receives
// everything the link tells the scripts, as tables keyed "msgType".
//
// Once started, the Director's scheduler calls update() every frame on the game thread: every
// link-control record that waits (hellos and requests, which the endpoint queues apart from
// data), the role's timer work, then at most one link event, then at most one data packet,
// taken from the next connection that has one, so that no room's backlog holds back
// another's: the one-a-frame pace is for what the scripts receive, so that no link waits
// behind it.
// Nothing here is locked: the link's threads meet the manager only through the endpoint's
// queues.
class Manager : public cocos2d::Ref {
public:
    static constexpr int kModeClient = 0;
    static constexpr int kModeServer = 1;

    // The "msgType" values of the notification tables.
    static constexpr int kMsgData = 10;
    static constexpr int kMsgPeerGone = 11;
    static constexpr int kMsgPeerReady = 12;
    static constexpr int kMsgReconnecting = 13;

    Manager();
    // Unschedules the update; the link and the cache go with the object (stopTcp first stops
    // them in order).
    ~Manager() override;
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The process's manager, or nullptr.
    static Manager* getInstance();

    // Opens the role's endpoint on ip:port; on success schedules the per-frame update and
    // (creator in server mode) sets up the shared cache. 0 on success. A start while a link
    // runs is refused with 1 and leaves that link as it is.
    int startTcp(const char* ip, int port, int cacheSize, int cacheId);
    // Unschedules the update, lets what is queued to send leave (a second at most; the rest is
    // given up and said on the console), stops and destroys the endpoint with everything
    // still queued in it and releases the shared cache. Always 0; the handler stays
    // registered.
    int stopTcp();
    // Makes, opens and starts the endpoint of the mode (kModeServer or kModeClient). 0 on
    // success; 1 with no endpoint left otherwise.
    int createNetwork(int mode, const NetAddress& address);
    // Queues a copy of one whole packet (header and body) for the connection `socket` (a
    // client endpoint stamps its own). 0 queued, 1 refused.
    int sendPacket(int32_t socket, const void* bytes, int32_t length);

    // One frame of work; the scheduler calls it.
    void update(float dt);

    // The notifications; each is dropped when no handler is registered.
    // {msgType=10, uId, length, msg}: msg holds exactly length bytes.
    void notifyLuaMessage(int32_t uid, const void* bytes, int32_t length);
    // {msgType=11, uId}.
    void notifyLuaPeerGone(int32_t uid);
    // {msgType=12} and every pair of the map as strings up to their first zero byte; a pair
    // "msgType" is skipped.
    void notifyLuaPeerReady(std::map<std::string, std::string> params);
    // {msgType=13}.
    void notifyLuaReconnecting();

    // The Lua function reference that receives the notifications; 0 for none.
    void setLuaHandler(int handler) { _luaHandler = handler; }
    int getLuaHandler() const { return _luaHandler; }

    // The shared cache's pair; nothing happens (or "" comes back) without a cache.
    void setCacheData(const std::string& key, std::string value);
    std::string getCacheData(const std::string& key);

    NetworkBase* getNetwork() const { return _network.get(); }
    SharedCache* getSharedCache() const { return _sharedCache.get(); }
    const std::string& getIp() const { return _ip; }
    int32_t getPort() const { return _port; }
    int32_t getMode() const { return _mode; }

protected:
    // The role's part of a start: normally createNetwork with the role's mode. 1 without a role.
    virtual int openNetwork(const NetAddress& address);
    // Called by createNetwork on a new endpoint before it opens.
    virtual void prepareNetwork(NetworkBase& /*endpoint*/) {}
    virtual void onNetworkEvent(const tagENVC_NETWORK_MSG& event);
    virtual void onPacket(const NetWorkRawDataPtr& packet);
    virtual void onTimer(float dt);

    // The per-frame update on the Director's scheduler; scheduling twice keeps one entry.
    void scheduleUpdate();
    void unscheduleUpdate();

private:
    void destroyNetwork();
    // Hands on the control records that wait; false when the endpoint is gone meanwhile.
    bool handleControlPackets();

    std::unique_ptr<NetworkBase> _network;
    std::string _ip = "0.0.0.0";
    int32_t _port = 0;
    int _luaHandler = 0;
    std::unique_ptr<SharedCache> _sharedCache;
    int32_t _mode = kModeClient;
    bool _scheduled = false;
};
