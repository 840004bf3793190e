#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "simulator/LaunchSettings.h"

class AppDelegate;

namespace platform {
class WindowInbox;
}

// A notification of the game window, as the window procedure sees it.
struct WindowMessage {
    enum class Kind {
        CopyData,   // text sent to the window by another program
        Command,    // a menu command
        DropFiles,  // files dropped on the window
        Destroy,    // the window is going away
    };
    Kind kind = Kind::CopyData;
    unsigned dataKind = 0;           // CopyData: what the text is (1: a debug-log line)
    std::string data;                // CopyData: the text
    unsigned commandParam = 0;       // Command: the command id and, in the high word, the source
    std::vector<std::string> files;  // DropFiles: the dropped paths
};

using WindowProc = std::function<void(const WindowMessage&)>;

// The window shell: gathers the launch settings, opens the game window, hands it to the engine
// and runs the application loop. One per process, never destroyed while the process runs.
class SimulatorWin {
public:
    static SimulatorWin* getInstance();
    virtual ~SimulatorWin();

    virtual void quit();
    virtual void relaunch();
    virtual void openNewWindow();
    virtual void openNewWindowWithSettings(const LaunchSettings& settings);
    virtual void reopenWithSettings(const LaunchSettings& settings);
    virtual int getWindowX();
    virtual int getWindowY();

    // The program's arguments, the program name first; read by run.
    void setArguments(std::vector<std::string> args) { _arguments = std::move(args); }
    // The whole start; returns the application loop's result, or 2 when the window cannot be
    // created.
    int run();
    void applyStartupConfig(LaunchSettings& target);

    static std::string getExePath();
    static std::string getExeDirectory();

    const LaunchSettings& getLaunchSettings() const { return _launchSettings; }
    bool isDebugLogOpen() const { return _debugLogFile != nullptr; }

    // The game window's procedure: handles the message, then always hands it on to the
    // procedure the window had before.
    static void windowProc(const WindowMessage& message);

private:
    SimulatorWin() = default;
    void handleCopyData(const WindowMessage& message);
    void handleCommand(const WindowMessage& message);
    void handleDropFiles(const WindowMessage& message);
    void installWindowProc();
    void pollInbox();
    static void makeProjectDirectoryAbsolute(LaunchSettings& settings);
    void takeInheritedRoomFolders();
    void applyInheritedRoomFolders(LaunchSettings& target) const;
    void publishRoomLaunchOptions() const;
    void moveWindowToOffset();

    LaunchSettings _launchSettings;
    unsigned long _windowHandle = 0;
    AppDelegate* _appDelegate = nullptr;
    FILE* _debugLogFile = nullptr;
    std::vector<std::string> _arguments;
    std::unique_ptr<platform::WindowInbox> _inbox;
    bool _acceptsDroppedFiles = false;
    // A room's game folder and writable path, as its main process handed them over.
    std::string _inheritedProjectDirectory;
    std::string _inheritedWritablePath;
};
