#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "manager/protocol/Manager.h"
#include "manager/protocol/ManagerMainExport.h"
#include "platform/ProcessHandle.h"
#include "platform/X11Types.h"

// One room process as the main process knows it.
struct SubProcessInfo {
    int32_t sock = 0;  // its connection's handle on the link; 0 while it has none
    int32_t reserved = 0;
    // The room's process: started by this main process, or a registered room's process of this
    // user running this program. Empty when the entry has none.
    std::unique_ptr<platform::ProcessHandle> process;
    platform::WindowId window = 0;  // the window a hello found it by; 0 otherwise
};

// The manager of the main process: listens for its room processes, registers each room that
// says an accepted hello, answers heartbeats, hands data messages to the main script, and once
// a second tells the script of the rooms whose process has ended.
//
// Only rooms this process started speak on the link: each gets a secret in its environment
// and says it in its hello. A hello without an issued secret, and a connection that has said
// no accepted hello within kHelloLimitMs (counted on the link's clock from its opened event),
// lose their connection, with whatever it has queued; until its hello is accepted a connection
// gets nothing but heartbeat answers, and the link hands on none of its data. Game thread
// only.
class ManagerMain : public Manager, public ManagerMainExport {
public:
    static constexpr uint32_t kHelloLimitMs = 5000;

    using SubProcessTable = std::map<int32_t, SubProcessInfo>;

    ManagerMain();
    // Discards the table; the rooms keep running.
    ~ManagerMain() override;

    bool init();

    bool startTcp(const char* ip, int port, int cacheSize) override;
    bool stopTcp() override;
    bool sendMsgByUid(int32_t uid, const char* msg, int32_t length) override;
    bool createSubProcess(std::map<std::string, std::string> params) override;
    void closeSubProcess(int32_t uid) override;
    bool flashSubProcessWin(int32_t uid, int32_t roomId) override;
    void registerLuaCallback(int handler) override;
    void setCacheData(std::string key, std::string value) override;
    std::string getCacheData(std::string key) override;
    int32_t getCurQuendalNum() override;
    void flashSelfWin(bool stop) override;
    bool isSubExistByRoomId(int32_t roomId) override;
    void clearSockBuffer(int32_t uid, int32_t which) override;

    const SubProcessTable& subProcessTable() const { return _subProcesses; }
    // The program rooms run; this program by default. Tests start a stand-in.
    void setRoomProgram(std::string path) { _roomProgram = std::move(path); }

protected:
    int openNetwork(const NetAddress& address) override;
    void prepareNetwork(NetworkBase& endpoint) override;
    void onNetworkEvent(const tagENVC_NETWORK_MSG& event) override;
    void onPacket(const NetWorkRawDataPtr& packet) override;
    void onTimer(float dt) override;

private:
    void registerSubProcess(int32_t uid, int32_t sock, std::map<std::string, std::string> params);
    // Takes the hello's secret out of params; true when this process issued it.
    bool takeIssuedSecret(std::map<std::string, std::string>& params) const;
    void answerHeartbeat(int32_t sock);
    void closeConnection(int32_t sock);
    // Lets the connection's data through: its hello was accepted.
    void admitConnection(int32_t sock);
    void closeSilentConnections();
    void checkExitedRooms();
    bool sendHeaderOnly(int32_t sock, int32_t type);
    std::unique_ptr<platform::ProcessHandle> startRoom(const std::vector<std::string>& argv);

    SubProcessTable _subProcesses;
    float _timerSum = 0;
    std::set<std::string> _issuedSecrets;
    // Connections without an accepted hello, with the link tick of their opening.
    std::map<int32_t, uint32_t> _awaitingHello;
    std::set<int32_t> _acceptedConnections;
    std::string _roomProgram = "/proc/self/exe";
};
