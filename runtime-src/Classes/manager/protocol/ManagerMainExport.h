#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "manager/protocol/Manager.h"
#include "manager/protocol/WindowControl.h"

// What the main process's scripts (and the role decision's start) drive the multi-window
// manager through: start and stop the link, start, address, flash and end room processes,
// the shared cache, the game-window count and the own window. ManagerMain implements it.
class ManagerMainExport {
public:
    // True when the link listens on ip:port (the main process creates the shared cache).
    virtual bool startTcp(const char* ip, int port, int cacheSize) = 0;
    virtual bool stopTcp() = 0;
    // Queues a data message of the first `length` bytes of msg for the room `uid`.
    virtual bool sendMsgByUid(int32_t uid, const char* msg, int32_t length) = 0;
    // Starts a room process whose start-up parameters are the manager's and these pairs.
    virtual bool createSubProcess(std::map<std::string, std::string> params) = 0;
    // Ends the room `uid` (0: every room) and forgets it, without a notification.
    virtual void closeSubProcess(int32_t uid) = 0;
    // Asks the room `uid` to flash and raise its window; for a uid not in the table, flashes
    // and raises the visible window of room roomId itself (false when there is none).
    virtual bool flashSubProcessWin(int32_t uid, int32_t roomId) = 0;
    virtual void registerLuaCallback(int handler) = 0;
    virtual void setCacheData(const std::string& key, std::string value) = 0;
    virtual std::string getCacheData(const std::string& key) = 0;
    // The game windows on the display, this one included.
    virtual int32_t getCurQuendalNum() = 0;
    virtual void flashSelfWin(bool stop) = 0;
    // True when a visible window carries the room id.
    virtual bool isSubExistByRoomId(int32_t roomId) = 0;
    // Purges queued packets of the room `uid` (0: of every connection): which 1 received, 2
    // outgoing, anything else both.
    virtual void clearSockBuffer(int32_t uid, int32_t which) = 0;

protected:
    ~ManagerMainExport() = default;
};

// The operations that ManagerSubExport shares with ManagerMainExport, on a role's manager.
namespace managerexport {

inline bool stopTcp(Manager& manager) {
    return manager.stopTcp() == 0;
}

// The handler id replaces the previous one; 0 leaves the manager without a handler.
inline void registerLuaCallback(Manager& manager, int handler) {
    manager.setLuaHandler(handler);
}

inline void setCacheData(Manager& manager, const std::string& key, std::string value) {
    manager.setCacheData(key, std::move(value));
}

inline std::string getCacheData(Manager& manager, const std::string& key) {
    return manager.getCacheData(key);
}

inline void flashSelfWin(bool stop) {
    windowcontrol::flashSelfWin(stop);
}

}  // namespace managerexport
