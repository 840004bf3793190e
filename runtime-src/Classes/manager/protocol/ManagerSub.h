#pragma once

#include <cstdint>
#include <string>

#include "manager/protocol/Manager.h"
#include "manager/protocol/ManagerSubExport.h"

// The manager of a room process: a client of the main process's link. On every connection it
// says hello (its start-up parameters and its secret) and a heartbeat, then tells the script
// {msgType=12}; it hands the main process's data messages to the script and flashes and
// raises its window on request. A lost connection gives {msgType=13} and an attempt to
// reconnect once a second; after five failed attempts the script gets {msgType=11, uId=0}
// and the room stays without a link. An attempt succeeds when the main process answers the
// hello with its own (it closes a connection whose hello it refuses).
class ManagerSub : public Manager, public ManagerSubExport {
public:
    static constexpr int kMaxRetries = 5;
    static constexpr float kRetryInterval = 1.0f;

    ManagerSub() = default;

    // Clears the state and takes the room's secret (once per process). Always true.
    bool init();
    // Connects to the main process at ip:port and opens the shared cache cacheId on success.
    // The update runs either way, so a failed first connection is retried like a lost one.
    // True when the first connection succeeded.
    bool startTcp(const char* ip, int port, int cacheSize, int cacheId);

    bool startTcp(const char* ip, int port) override;
    bool stopTcp() override;
    bool sendMsgToMain(const char* msg, int32_t length) override;
    void registerLuaCallback(int handler) override;
    void setUId(int32_t uid) override;
    void flashSelfWin(bool stop) override;
    void setCacheData(const std::string& key, std::string value) override;
    std::string getCacheData(const std::string& key) override;

    int32_t getUId() const { return _uid; }
    int32_t getRetryCount() const { return _retryCount; }
    bool isReconnectPending() const { return _reconnectPending; }
    // The current connection's handle; 0 while not connected.
    int32_t getSock() const { return _sock; }

protected:
    int openNetwork(const NetAddress& address) override;
    void onNetworkEvent(const tagENVC_NETWORK_MSG& event) override;
    void onPacket(const NetWorkRawDataPtr& packet) override;
    void onTimer(float dt) override;
    // The pairs the hello carries besides the secret.
    virtual StartUpParams helloParams() const;

private:
    void onConnected(int32_t connection);
    void sendHello();
    void sendHeaderOnly(int32_t type);
    void retryConnection();

    int32_t _uid = 0;
    int32_t _retryCount = 0;  // attempts since the main process last accepted a hello
    float _timerSum = 0;
    // Set only by a failed attempt or a lost connection: a live link is never reopened.
    bool _reconnectPending = false;
    int32_t _sock = 0;
    std::string _secret;
};
