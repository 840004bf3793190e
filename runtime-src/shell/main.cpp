// The program's entry point: the crash handler first, then the window shell.
#include <chrono>

#include "CrashDumpTarget.h"
#include "ProcessRole.h"
#include "SimulatorWin.h"
#include "base/CCApplication.h"
#include "manager/protocol/RoomSecret.h"
#include "platform/CrashHandler.h"
#include "platform/EndSignals.h"
#include "platform/OpenFilesLimit.h"
#include "platform/SelfProcess.h"

namespace {

// How long an ending signal waits for the usual end before the process ends at once.
constexpr std::chrono::milliseconds kForcedExitGrace{1500};

// An ending signal ends the frame loop; the process then ends as it does when its window
// closes, and its atexit work closes the shared cache and the mutexes.
void installEndSignals() {
    platform::EndSignalActions actions;
    actions.requestEnd = [] { cocos2d::Application::requestEnd(); };
    actions.beforeForcedExit = [] { processrole::releaseNamedObjectsForForcedExit(); };
    platform::installEndSignals(std::move(actions), kForcedExitGrace);
}

}  // namespace

int main(int argc, char** argv) {
    platform::installCrashHandler();
    // A room's secret descriptor is read and closed before anything could start a program
    // that inherits it.
    takeRoomSecret();
    // A main process holds a connection per room and stranger; its rooms inherit the limit.
    platform::raiseOpenFilesLimit();
    // A room is started through /proc/self/exe, which would name it "exe" in ps and top.
    platform::nameProcessAfterProgram();
    installEndSignals();
    // The configuration is not read yet: dumps of so early a failure carry the default name.
    updateCrashDumpTarget("simulator");
    SimulatorWin* shell = SimulatorWin::getInstance();
    shell->setArguments(std::vector<std::string>(argv, argv + argc));
    const int result = shell->run();
    const int signal = platform::endSignal();
    return signal != 0 ? 128 + signal : result;
}
