#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "manager/protocol/StartUpParams.h"
#include "platform/X11Types.h"

// The process role of a multi-window launch: the single main process (no start-up
// parameters), or a room process that a main process started with its room's parameters.
// The decision makes the process's manager for the role and starts its link.
namespace processrole {

// Results of decide().
constexpr int kRefused = -1;  // a main process already runs: the launch is refused
constexpr int kMain = 1;      // also without a manager, and for incomplete room parameters
constexpr int kRoom = 2;

// The two mutexes a main process holds for its life; the second tells a later launch that a
// main process runs.
extern const char* const kMainProcessMutex;        // "Tavrisk_main_process"
extern const char* const kGlobalMainProcessMutex;  // "Tavrisk_Global_main_process"

constexpr int kPortsTried = 100;
// How long the launch waits for each room window an earlier main process left to close.
constexpr std::chrono::milliseconds kRoomWindowCloseWait{2000};

// What a room process needs of its start-up parameters.
struct RoomStart {
    std::string ip;
    int32_t port = 0;
    int32_t uid = 0;
    int32_t cacheId = 0;
    std::string roomIdText;
    int32_t roomId = 0;
};

// The role for this process, its manager made and started. listenPort is the first port a main
// process tries, cacheSize the shared cache's size in bytes. Shows the "Notice" box and returns
// kRefused when another main process runs.
int decide(int listenPort, int cacheSize);

// Opens both mutexes and keeps them open for the life of the process. False when another live
// main process holds the second one (this process's handle on it is closed again).
bool claimMainProcess();

// Before an exit that cannot end the usual way (the process is stuck and ends at once): removes
// the role's named objects (both mutexes, the shared cache) that no other live process holds.
void releaseNamedObjectsForForcedExit();

// Asks every visible (shown, minimised, shaded, on another workspace) top-level window with a
// non-zero "roomid" to close, waiting at most `wait` for each to go. Returns the number of windows asked.
int closeLeftRoomWindows(Display* display, std::chrono::milliseconds wait);

// Tries start(port) for firstPort, firstPort + 1, ... (kPortsTried ports) and stops at the
// first that succeeds. That port, or none when every one failed.
std::optional<int> startOnFirstFreePort(int firstPort, const std::function<bool(int)>& start);

// The room's five parameters ("ip", "port", "uId", "roomId", "flag", matched exactly), numbers
// read as atoi does (leading blanks, a sign, the leading digits; no digits give 0); none when
// any is missing or the uid does not fit an int32 (readUid).
std::optional<RoomStart> roomStartOf(const StartUpParams& params);

// atoi's reading of a text, limited to the int32 range instead of overflowing.
int32_t leadingInt(const std::string& text);

}  // namespace processrole
