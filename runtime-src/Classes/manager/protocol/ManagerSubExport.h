#pragma once

#include <cstdint>
#include <string>

#include "manager/protocol/StartUpParams.h"

// What a room process's scripts (and the role decision) drive its multi-window manager
// through: the link to the main process, data messages to it, the uid, the shared cache and
// the own window. ManagerSub implements it.
class ManagerSubExport {
public:
    // A room's link is started by the role decision from its start-up parameters and
    // reconnects by itself; a script cannot start it: always false, nothing happens.
    virtual bool startTcp(const char* ip, int port) = 0;
    virtual bool stopTcp() = 0;
    // Queues a data message of the first `length` bytes of msg for the main process. False
    // while the room is not connected, and for a message the main process would not accept.
    virtual bool sendMsgToMain(const char* msg, int32_t length) = 0;
    virtual void registerLuaCallback(int handler) = 0;
    // The uid of the hello, the heartbeat after it and the data messages from the next on.
    virtual void setUId(int32_t uid) = 0;
    virtual void flashSelfWin(bool stop) = 0;
    virtual void setCacheData(const std::string& key, std::string value) = 0;
    virtual std::string getCacheData(const std::string& key) = 0;

    // The start-up parameters of this process's command line; empty in a main process.
    static StartUpParams getStartUpParams();

protected:
    ~ManagerSubExport() = default;
};
