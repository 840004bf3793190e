#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "manager/network/NetWorkServer.h"
#include "manager/protocol/LeftRoomCheck.h"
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
    // The secret handed to the room this main process started under the uid; it goes with the
    // entry. Empty for a room that was taken in.
    std::string secret;
};

// The manager of the main process: listens for its room processes, registers each room that
// says an accepted hello, hands data messages to the main script, and once a second tells the
// script of the rooms whose process has ended, after every message their connection brought.
// The link answers heartbeats itself, so a game thread held by a dialog or a long script
// costs no room its link.
//
// Only this program's rooms speak on the link. Each room this process starts gets a secret in
// its environment and says it in its hello, under the uid it was started with. A hello without
// that secret is taken in only when the process holding the far end of the connection runs
// this program as this user, and the uid is not one this process started a room under: a room
// whose main process ended before this one started; that check runs off the game thread, a
// few a second (LeftRoomCheck). Other hellos lose their connection, with
// whatever it has queued; the link closes a connection that says no hello within
// kHelloLimitMs of its accept. Until its hello is accepted a connection gets nothing but
// heartbeat answers, and the link hands on none of its data. An accepted hello is answered
// with a header-only hello, which tells the room that its attempt to connect succeeded. Game
// thread only.
class ManagerMain : public Manager, public ManagerMainExport {
public:
    static constexpr uint32_t kHelloLimitMs = CNetWorkServer::kHelloDeadlineMs;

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
    void setCacheData(const std::string& key, std::string value) override;
    std::string getCacheData(const std::string& key) override;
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
    void onHello(int32_t uid, int32_t sock, const char* body, int32_t bodyLen);
    // process: the connecting room's process, for a room that was taken in.
    void registerSubProcess(int32_t uid, int32_t sock, std::map<std::string, std::string> params,
                            std::unique_ptr<platform::ProcessHandle> process);
    // Takes the hello's secret out of params; true when this process issued it for uid.
    bool takeIssuedSecret(int32_t uid, std::map<std::string, std::string>& params) const;
    // The link's record of the connection; null when it is gone or there is no link.
    CNetWorkServer::ClientPtr connectionOf(int32_t sock) const;
    // True when this process started a room under uid (and gave it a secret).
    bool uidIssued(int32_t uid) const;
    // Hands a hello without a secret to the check of rooms an earlier main process left;
    // false when it cannot take it now.
    bool askLeftRoomCheck(int32_t uid, int32_t sock, std::map<std::string, std::string> params);
    // Accepts the rooms the check found, refuses the others.
    void takeCheckedHellos();
    // process: the connecting room's process, for a room that was taken in.
    void acceptRoom(int32_t uid, int32_t sock, std::map<std::string, std::string> params,
                    std::unique_ptr<platform::ProcessHandle> process);
    void closeConnection(int32_t sock);
    // Lets the connection's data through: its hello was accepted.
    void admitConnection(int32_t sock);
    void checkExitedRooms();
    bool sendHeaderOnly(int32_t sock, int32_t type);
    // The started room and the secret it was given.
    std::optional<std::pair<std::unique_ptr<platform::ProcessHandle>, std::string>> startRoom(
        const std::vector<std::string>& argv);

    SubProcessTable _subProcesses;
    float _timerSum = 0;
    std::set<int32_t> _acceptedConnections;
    LeftRoomCheck _leftRoomCheck;
    std::string _roomProgram = "/proc/self/exe";
};
