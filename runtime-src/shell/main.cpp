// The program's entry point: the crash handler first, then the window shell.
#include "CrashDumpTarget.h"
#include "SimulatorWin.h"
#include "platform/CrashHandler.h"

int main(int argc, char** argv) {
    platform::installCrashHandler();
    // The configuration is not read yet: dumps of so early a failure carry the default name.
    updateCrashDumpTarget("simulator");
    SimulatorWin* shell = SimulatorWin::getInstance();
    shell->setArguments(std::vector<std::string>(argv, argv + argc));
    return shell->run();
}
