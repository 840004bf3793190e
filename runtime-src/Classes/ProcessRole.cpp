#include "ProcessRole.h"

#include <climits>
#include <cstdlib>
#include <new>

#include "GameWindows.h"
#include "base/CCLog.h"
#include "manager/protocol/ManagerMain.h"
#include "manager/protocol/ManagerSub.h"
#include "manager/protocol/SharedCache.h"
#include "manager/protocol/WindowControl.h"
#include "platform/MessageBox.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"
#include "platform/WindowClose.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

namespace processrole {

const char* const kMainProcessMutex = "Tavrisk_main_process";
const char* const kGlobalMainProcessMutex = "Tavrisk_Global_main_process";

namespace {

const char* const kNoticeCaption = "Notice";
const char* const kNoticeText = "Only one main process is allowed to log in at the same time";
const char* const kLoopback = "127.0.0.1";

// After the current frame the role decision's reference is the manager's only one; the
// application's destructor stops the manager and drops it.
template <class Role>
Role* makeManager() {
    Role* manager = new (std::nothrow) Role();
    if (manager == nullptr) {
        return nullptr;
    }
    if (!manager->init()) {
        // Plain delete is right only here, before autorelease(): afterwards the pool would release
        // the object a second time.
        delete manager;
        return nullptr;
    }
    // A new object has a reference count of 1. The retain() makes it 2, and the pool later takes
    // one away, which leaves 1.
    manager->autorelease();
    manager->retain();
    return manager;
}

int decideMain(int listenPort, int cacheSize) {
    if (!claimMainProcess()) {
        platform::showMessageBox(kNoticeCaption, kNoticeText);
        return kRefused;
    }
    auto* display = static_cast<Display*>(ownDisplay());
    if (display != nullptr) {
        // This follows the claim, so a refused launch does not close the rooms of the main process
        // that is running. The windows are waited for one after another: three that do not react
        // delay the launch by about 6 seconds.
        closeLeftRoomWindows(display, kRoomWindowCloseWait);
    }
    ManagerMain* manager = makeManager<ManagerMain>();
    if (manager == nullptr) {
        return kMain;
    }
    // Without a free port the manager stays without a link; its scripts may start one.
    startOnFirstFreePort(listenPort,
                         [&](int port) { return manager->startTcp(kLoopback, port, cacheSize); });
    return kMain;
}

int decideRoom(const StartUpParams& params, int cacheSize) {
    // With a parameter missing, the process goes on as kMain but claims no mutex and makes no
    // manager.
    const std::optional<RoomStart> room = roomStartOf(params);
    if (!room) {
        cocos2d::log("ERROR:can't find params ip port uid roomid");
        return kMain;
    }
    cocos2d::log("creat sub windows in roomid %s", room->roomIdText.c_str());
    auto* display = static_cast<Display*>(ownDisplay());
    if (display != nullptr) {
        // A later main process finds leftover rooms by this property and skips the value 0, which
        // is what a room id without leading digits becomes.
        platform::setCardinalProperty(display, ownGameWindow(), kRoomIdProperty,
                                      static_cast<uint32_t>(room->roomId));
    }
    ManagerSub* manager = makeManager<ManagerSub>();
    if (manager == nullptr) {
        return kRoom;
    }
    manager->setUId(room->uid);
    // A failed first connection is retried by the manager itself.
    manager->startTcp(room->ip.c_str(), room->port, cacheSize, room->cacheId);
    return kRoom;
}

}  // namespace

int decide(int listenPort, int cacheSize) {
    const StartUpParams params = ManagerSubExport::getStartUpParams();
    if (params.empty()) {
        cocos2d::log("params is empty");
        return decideMain(listenPort, cacheSize);
    }
    return decideRoom(params, cacheSize);
}

bool claimMainProcess() {
    // Both stay open until the process ends, which releases them.
    static platform::NamedMutex mainMutex;
    static platform::NamedMutex globalMutex;
    // The result of opening this mutex is not looked at; the global one alone decides the claim.
    if (!mainMutex.isOpen()) {
        mainMutex.open(kMainProcessMutex);
    }
    // This process already holds the claim, so a repeated call succeeds without opening the mutex
    // again.
    if (globalMutex.isOpen()) {
        return true;
    }
    if (globalMutex.open(kGlobalMainProcessMutex) == platform::NamedMutex::OpenResult::kExisted) {
        // Closing keeps isOpen() false, so a later call tests the mutex again instead of taking
        // the early return above.
        globalMutex.close();
        return false;
    }
    return true;  // a mutex that could not be made at all does not stop the launch
}

void releaseNamedObjectsForForcedExit() {
    // As if this process had died, then what is left without a holder goes.
    platform::SharedMemory::letGoOfAllForExit();
    platform::NamedMutex::letGoOfAllForExit();
    SharedCache::removeAbandoned();
    platform::NamedMutex::removeAbandoned(kMainProcessMutex);
    platform::NamedMutex::removeAbandoned(kGlobalMainProcessMutex);
}

int closeLeftRoomWindows(Display* display, std::chrono::milliseconds wait) {
    const std::vector<platform::WindowId> rooms = platform::findWindowsByProperty(
        display, kRoomIdProperty, [](uint32_t roomId) { return roomId != 0; },
        platform::Visibility::VisibleOnly);
    for (platform::WindowId window : rooms) {
        platform::closeWindowAndWait(display, window, wait);
    }
    return static_cast<int>(rooms.size());
}

std::optional<int> startOnFirstFreePort(int firstPort, const std::function<bool(int)>& start) {
    // With a first port of 56000 the last one tried is 56099.
    for (int i = 0; i < kPortsTried; ++i) {
        if (start(firstPort + i)) {
            return firstPort + i;
        }
    }
    return std::nullopt;
}

std::optional<RoomStart> roomStartOf(const StartUpParams& params) {
    for (const char* key : {"ip", "port", "uId", "roomId", "flag"}) {
        if (params.count(key) == 0) {
            return std::nullopt;
        }
    }
    const std::optional<int32_t> uid = readUid(params.at("uId"));
    if (!uid) {
        return std::nullopt;  // no main process starts a room with such a uid
    }
    RoomStart room;
    room.ip = params.at("ip");
    room.port = leadingInt(params.at("port"));
    room.uid = *uid;
    room.cacheId = leadingInt(params.at("flag"));
    room.roomIdText = params.at("roomId");
    room.roomId = leadingInt(room.roomIdText);
    return room;
}

int32_t leadingInt(const std::string& text) {
    // "12ab" gives 12, an empty text gives 0, and "3000000000" is cut to 2147483647. For even
    // longer numbers strtoll stops at its own limits, so they reach the same bounds below.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

}  // namespace processrole
