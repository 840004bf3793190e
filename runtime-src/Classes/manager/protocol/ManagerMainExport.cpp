// The main process's script operations: room launch, the rooms' messages and windows, the
// cache and the own window. They belong to ManagerMain, which holds the table of rooms.
#include "manager/protocol/ManagerMainExport.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "GameWindows.h"
#include "base/CCLog.h"
#include "manager/network/ECNetWork.h"
#include "manager/network/PacketHeader.h"
#include "manager/protocol/ManagerMain.h"
#include "manager/protocol/RoomCommandLine.h"
#include "manager/protocol/RoomLaunchOptions.h"
#include "platform/DescriptorHandover.h"
#include "platform/ProcessSpawn.h"

namespace {

// Bounds the wait for one room; rooms closed together are waited for one after another, so three
// of them can hold the caller for up to three seconds.
constexpr std::chrono::milliseconds kTerminateWait{1000};

// 128 bits from the system's generator as 32 lower-case hex digits; empty when it fails.
std::string newRoomSecret() {
    unsigned char bytes[16];
    size_t filled = 0;
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from what is already filled; an interrupted call adds nothing and is repeated.
    while (filled < sizeof bytes) {
        ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0 && errno != EINTR) {
            return "";
        }
        filled += n > 0 ? static_cast<size_t>(n) : 0;
    }
    std::string hex;
    for (unsigned char byte : bytes) {
        // Two digits and the closing zero. The padding keeps the length at 32: byte 10 gives "0a",
        // not "a".
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        hex += digits;
    }
    return hex;
}

// The room's environment: where its secret waits, and the game this main process runs.
std::vector<std::pair<std::string, std::string>> roomEnvironment() {
    const RoomLaunchOptions& options = roomLaunchOptions();
    // The variable holds only the number of the descriptor to read; the secret itself does not
    // stand in the environment.
    std::vector<std::pair<std::string, std::string>> environment{
        {kRoomSecretDescriptorVariable, std::to_string(kRoomSecretDescriptor)}};
    if (!options.projectDirectory.empty()) {
        environment.emplace_back(kRoomProjectDirVariable, options.projectDirectory);
    }
    if (!options.writablePath.empty()) {
        environment.emplace_back(kRoomWritablePathVariable, options.writablePath);
    }
    return environment;
}

// Ends the process and waits (bounded) until it is gone, so a child is reaped at once.
void endRoomProcess(platform::ProcessHandle& process) {
    if (process.terminate()) {
        process.waitForExit(kTerminateWait);
    }
}

}  // namespace

bool ManagerMain::startTcp(const char* ip, int port, int cacheSize) {
    // A null ip goes on as an empty string. The last argument is the cache id, 0 here because the
    // main process creates the cache instead of joining one.
    return Manager::startTcp(ip != nullptr ? ip : "", port, cacheSize, 0) == NET_OK;
}

bool ManagerMain::stopTcp() {
    return managerexport::stopTcp(*this);
}

bool ManagerMain::sendMsgByUid(int32_t uid, const char* msg, int32_t length) {
    auto it = _subProcesses.find(uid);
    // A room refuses (and drops the connection for) a body longer than it accepts.
    if (it == _subProcesses.end() || length < 0 ||
        static_cast<uint32_t>(length) > kClientMaxBodyLen || (msg == nullptr && length > 0)) {
        return false;
    }
    // A null msg gets this far only with length 0 and gives a data message without a body.
    const std::vector<char> packet = buildPacket(0, MSG_DATA, msg, length);
    return sendPacket(it->second.sock, packet.data(), static_cast<int32_t>(packet.size())) ==
           NET_OK;
}

bool ManagerMain::createSubProcess(std::map<std::string, std::string> params) {
    const RoomLaunchOptions& options = roomLaunchOptions();
    // The room learns from this id which cache to open; 0 stands for no shared cache.
    const int32_t cacheId = getSharedCache() != nullptr ? getSharedCache()->getId() : 0;
    std::optional<RoomCommandLine> line =
        buildRoomCommandLine(getIp(), getPort(), cacheId, params,
                             options.debugLogEnabled ? options.debugLogPath : std::string());
    if (!line) {
        return false;
    }
    cocos2d::log("%s", line->argv[0].c_str());
    auto started = startRoom(line->argv);
    // The table is touched only after a successful start, so a failed one leaves the uid's earlier
    // entry, with its process and secret, as it was.
    if (!started) {
        return false;
    }
    // An earlier room of the uid runs on, unwatched, and its secret no longer counts.
    SubProcessInfo& entry = _subProcesses[line->uid];
    // Without a "uId" pair the entry is the one of uid 0. A new entry keeps sock 0, as the room
    // has no connection yet.
    entry.process = std::move(started->first);
    entry.secret = std::move(started->second);
    return true;
}

std::optional<std::pair<std::unique_ptr<platform::ProcessHandle>, std::string>>
ManagerMain::startRoom(const std::vector<std::string>& argv) {
    // The secret takes two ways from here: through a descriptor to the room, and back to the
    // caller, who keeps it in the table to compare with the room's hello. Without a secret no room
    // is started.
    std::string secret = newRoomSecret();
    if (secret.empty()) {
        return std::nullopt;
    }
    const int secretHandover = platform::handoverDescriptorHolding(secret);
    if (secretHandover < 0) {
        return std::nullopt;
    }
    platform::SpawnOptions spawn;
    spawn.environment = roomEnvironment();
    // The room finds the descriptor under the fixed number that roomEnvironment() announces,
    // whatever number it has in this process.
    spawn.inheritedDescriptors = {{secretHandover, kRoomSecretDescriptor}};
    std::optional<platform::SpawnedProcess> started =
        platform::spawnProcess(_roomProgram, argv, spawn);
    // This process's own copy must stay open until the spawn has passed it on; closing it before
    // the result is looked at covers a failed start too.
    close(secretHandover);
    if (!started) {
        return std::nullopt;
    }
    return std::make_pair(std::make_unique<platform::ProcessHandle>(std::move(started->process)),
                          std::move(secret));
}

void ManagerMain::closeSubProcess(int32_t uid) {
    if (uid != 0) {
        auto it = _subProcesses.find(uid);
        if (it != _subProcesses.end()) {
            // The handle is taken out first because erasing the entry would destroy it. The room
            // is thus forgotten before the wait begins, and stays forgotten if it cannot be ended.
            std::unique_ptr<platform::ProcessHandle> process = std::move(it->second.process);
            _subProcesses.erase(it);
            if (process) {
                endRoomProcess(*process);
            }
        }
        return;
    }
    SubProcessTable rooms = std::move(_subProcesses);
    // A moved-from map is valid but its content is unspecified, so it is emptied explicitly.
    _subProcesses.clear();
    for (auto& entry : rooms) {
        if (entry.second.process) {
            endRoomProcess(*entry.second.process);
        }
    }
}

bool ManagerMain::flashSubProcessWin(int32_t uid, int32_t roomId) {
    auto it = _subProcesses.find(uid);
    if (it != _subProcesses.end()) {
        sendHeaderOnly(it->second.sock, MSG_FLASH);  // true also when it could not be queued
        return true;
    }
    // A uid outside the table has no connection to send the request on, so this process looks for
    // the window by room id and raises it itself.
    auto* display = static_cast<Display*>(ownDisplay());
    std::optional<platform::WindowId> window = windowcontrol::findRoomWindow(display, roomId);
    if (!window) {
        return false;
    }
    windowcontrol::flashAndRaise(display, *window);
    return true;
}

void ManagerMain::registerLuaCallback(int handler) {
    managerexport::registerLuaCallback(*this, handler);
}

void ManagerMain::setCacheData(const std::string& key, std::string value) {
    managerexport::setCacheData(*this, key, std::move(value));
}

std::string ManagerMain::getCacheData(const std::string& key) {
    return managerexport::getCacheData(*this, key);
}

int32_t ManagerMain::getCurQuendalNum() {
    gameWindowCount = 0;
    return countGameWindows();
}

void ManagerMain::flashSelfWin(bool stop) {
    managerexport::flashSelfWin(stop);
}

bool ManagerMain::isSubExistByRoomId(int32_t roomId) {
    // Asks the display, not the table: a room this process never registered counts once its window
    // is visible, and a room just started does not count until then.
    return windowcontrol::findRoomWindow(static_cast<Display*>(ownDisplay()), roomId).has_value();
}

void ManagerMain::clearSockBuffer(int32_t uid, int32_t which) {
    NetworkBase* network = getNetwork();
    if (network == nullptr || uid < 0) {
        return;
    }
    int32_t sock = 0;  // every connection
    // For uid 0 sock stays 0, which addresses all connections in the calls below.
    if (uid != 0) {
        auto it = _subProcesses.find(uid);
        if (it == _subProcesses.end() || it->second.sock == 0) {
            return;  // no connection of that room: nothing of anyone else's goes
        }
        sock = it->second.sock;
    }
    // Each test excludes one value: 1 skips the outgoing queue, 2 skips the received one, and 0 or
    // 3 passes both tests and clears both.
    if (which != 1) {
        network->sendQueue().removeBySocket(sock);
    }
    if (which != 2) {
        network->recvQueue().removeBySocket(sock);
    }
}
