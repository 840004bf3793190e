#include "SimulatorWin.h"

#include <unistd.h>

#include <cstdlib>

#include "AppDelegate.h"
#include "CrashDumpTarget.h"
#include "StartupConfig.h"
#include "base/CCDirector.h"
#include "base/CCEventDispatcher.h"
#include "base/CCFileUtils.h"
#include "base/CCGLViewImpl.h"
#include "base/CCLog.h"
#include "manager/protocol/RoomLaunchOptions.h"
#include "manager/protocol/WindowControl.h"
#include "platform/MessageBox.h"
#include "platform/ProcessSpawn.h"
#include "platform/SelfProcess.h"
#include "platform/WindowInbox.h"
#include "simulator/AppEvent.h"
#include "simulator/PlayerMenuService.h"

using namespace cocos2d;

namespace {

constexpr unsigned kAboutCommand = 32778;
constexpr unsigned kDebugLogData = 1;
constexpr unsigned kAllSettings = 0x3fff;
constexpr int kWindowCreationFailed = 2;

// What the window did with a message before the shell's procedure was installed.
WindowProc previousWindowProc;

// The value of an environment variable, which is then removed; empty when it was not set.
std::string takeEnvironmentVariable(const char* name) {
    const char* value = getenv(name);
    if (value == nullptr) {
        return {};
    }
    // The text is copied before the variable is removed, because the pointer from getenv refers to
    // the environment itself.
    std::string taken = value;
    unsetenv(name);
    return taken;
}

// Null while the director has no view, or when its view is not a GLViewImpl.
GLViewImpl* gameView() {
    return dynamic_cast<GLViewImpl*>(Director::getInstance()->getOpenGLView());
}

void dispatchAppEvent(const char* name, int type, const std::string& data, void* userData) {
    // The event lives on the stack and is gone when this function returns, so listeners must copy
    // what they want to keep.
    AppEvent event(name, type);
    event.setData(data);
    event.setUserData(userData);
    Director::getInstance()->getEventDispatcher()->dispatchEvent(&event);
}

}  // namespace

SimulatorWin* SimulatorWin::getInstance() {
    // Allocated once and not deleted here, so no destructor runs for it at process exit.
    static SimulatorWin* instance = new SimulatorWin();
    return instance;
}

SimulatorWin::~SimulatorWin() {
    delete _appDelegate;
    _appDelegate = nullptr;
    if (_debugLogFile != nullptr) {
        fclose(_debugLogFile);
        _debugLogFile = nullptr;
    }
}

int SimulatorWin::run() {
    // setArguments must have been called before run. The order of the next steps sets the
    // precedence: config.json values first, the command line over them, and inherited room folders
    // over both.
    takeInheritedRoomFolders();
    applyStartupConfig(_launchSettings);
    _launchSettings.applyCommandLine(_arguments);
    // A single argument that left no project directory after parsing is taken as the directory
    // itself, so starting the program with just "games/demo" opens that folder.
    if (_launchSettings.getProjectDirectory().empty() && _arguments.size() == 2) {
        _launchSettings.setProjectDirectory(_arguments[1]);
        _launchSettings.setDebuggerKind(2);
    }
    applyInheritedRoomFolders(_launchSettings);
    makeProjectDirectoryAbsolute(_launchSettings);

    _appDelegate = new AppDelegate();
    FileUtils* files = FileUtils::getInstance();
    // These paths go to the front of the search order and the second list to the back. As each one
    // is put in front of the previous, the last of the first list is searched first.
    for (const auto& path : _launchSettings.getFirstSearchPaths()) {
        files->addSearchPath(path, true);
    }
    for (const auto& path : _launchSettings.getSearchPaths()) {
        files->addSearchPath(path, false);
    }

    if (_launchSettings.isDebugLogEnabled()) {
        // Opened before the change of directory below, so a relative log path is resolved against
        // the starting directory. The file is emptied on opening, and "e" keeps it from being
        // inherited by programs this process starts. If opening fails the pointer stays null and
        // log messages are ignored.
        _debugLogFile = fopen(_launchSettings.getDebugLogPath().c_str(), "we");
    }
    const std::string& projectDir = _launchSettings.getProjectDirectory();
    // A failure here is only logged; the start goes on in the old directory.
    if (!projectDir.empty() && chdir(projectDir.c_str()) != 0) {
        log("cannot enter the project directory %s", projectDir.c_str());
    }
    files->setDefaultResourceRootPath(projectDir);
    files->setWritablePath(_launchSettings.getResolvedWritablePath());
    // The dump folder is built from the writable path, so this has to follow setWritablePath.
    updateCrashDumpTarget();
    // Runs after the project directory has been made absolute, so rooms receive a path that does
    // not depend on their own starting directory.
    publishRoomLaunchOptions();

    LaunchSettings::Size frame = _launchSettings.getFrameSize();
    StartupConfig::getInstance()->setViewSize(Size(frame.width, frame.height));
    std::string title = " - " + StartupConfig::getInstance()->getViewName();
    _appDelegate->configureGLContext();
    GLViewImpl* view =
        GLViewImpl::createWithRect(title, Rect(0, 0, frame.width, frame.height), 1.0f, false);
    if (view == nullptr) {
        log("tablehost: cannot create the game window (is an X display available?)");
        return kWindowCreationFailed;
    }
    _windowHandle = view->getWindowHandle();
    player::PlayerWin::createForWindow(_windowHandle);
    // handleDropFiles ignores drops until this is set, and again once the Destroy message has
    // cleared it.
    _acceptsDroppedFiles = true;

    Director* director = Director::getInstance();
    director->setOpenGLView(view);
    director->setAnimationInterval(AppDelegate::kFrameInterval);
    if (!projectDir.empty()) {
        float scale = _launchSettings.getScale();
        _launchSettings.setScale(scale);
        director->getOpenGLView()->setFrameZoomFactor(scale);
    }
    // The window is looked up through the director, so this must come after setOpenGLView.
    moveWindowToOffset();

    // Without a project the resources come from the executable's folder. With one, that folder is
    // only an additional place to search, behind the project.
    if (projectDir.empty()) {
        files->setDefaultResourceRootPath(getExeDirectory() + "/");
    } else {
        files->addSearchPath(getExeDirectory(), false);
    }
    files->setPopupNotify(false);
    _launchSettings.print();

    Application* app = Application::getInstance();
    // Installed before the loop starts, so that drops and inbox records arriving while it runs are
    // handled.
    installWindowProc();
    int result = app->run();
    // The end of the loop is reported as a Destroy message made here, which takes the same route
    // as the other window messages and stops the acceptance of drops.
    WindowMessage destroyed;
    destroyed.kind = WindowMessage::Kind::Destroy;
    windowProc(destroyed);
    return result;
}

// A room runs the game of the main process that started it: the main process hands over its
// game folder and writable path in the environment (a folder name may hold "," and ":", which
// its command line would turn into start-up parameters). They are removed at once, so nothing
// the room starts inherits them.
void SimulatorWin::takeInheritedRoomFolders() {
    _inheritedProjectDirectory = takeEnvironmentVariable(kRoomProjectDirVariable);
    _inheritedWritablePath = takeEnvironmentVariable(kRoomWritablePathVariable);
}

void SimulatorWin::applyInheritedRoomFolders(LaunchSettings& target) const {
    // Empty means that nothing was handed over, and the target keeps its own value. This is
    // applied twice: to the temporary settings that locate config.json and to the final launch
    // settings.
    if (!_inheritedProjectDirectory.empty()) {
        target.setProjectDirectory(_inheritedProjectDirectory);
    }
    if (!_inheritedWritablePath.empty()) {
        target.setWritablePath(_inheritedWritablePath);
    }
}

// What the multi-window manager passes on to the rooms it starts.
void SimulatorWin::publishRoomLaunchOptions() const {
    RoomLaunchOptions options;
    options.debugLogEnabled = _launchSettings.isDebugLogEnabled();
    // The path is filled in only when logging is on; otherwise the option keeps its default.
    if (options.debugLogEnabled) {
        options.debugLogPath = _launchSettings.getDebugLogPath();
    }
    options.projectDirectory = _launchSettings.getProjectDirectory();
    options.writablePath = _launchSettings.getResolvedWritablePath();
    setRoomLaunchOptions(std::move(options));
}

// The game and its config.json are found through the resource root, which lies below the
// current directory and later becomes the project directory itself: a relative directory would
// be taken twice (below itself), so it is anchored at the starting directory.
void SimulatorWin::makeProjectDirectoryAbsolute(LaunchSettings& settings) {
    const std::string& dir = settings.getProjectDirectory();
    // An empty directory must stay empty, because run and applyStartupConfig read that as "no
    // project".
    if (dir.empty() || dir[0] == '/') {
        return;
    }
    char cwd[4096];
    // From "/home/u", "games/demo" becomes "/home/u/games/demo". If the current directory cannot
    // be read, the setting stays relative.
    if (getcwd(cwd, sizeof cwd) != nullptr) {
        settings.setProjectDirectory(std::string(cwd) + "/" + dir);
    }
}

void SimulatorWin::moveWindowToOffset() {
    LaunchSettings::Offset offset = _launchSettings.getWindowOffset();
    if (offset.x == 0 && offset.y == 0) {
        return;
    }
    // The offset places the outer frame, as the window's position reads back (getWindowX/Y).
    GLViewImpl* view = gameView();
    Vec2 current = view->getFramePosition();
    float x = offset.x != 0 ? static_cast<float>(static_cast<int>(offset.x)) : current.x;
    float y = offset.y != 0 ? static_cast<float>(static_cast<int>(offset.y)) : current.y;
    view->setFramePosition(x, y);
}

void SimulatorWin::applyStartupConfig(LaunchSettings& target) {
    // The location of config.json depends on the project directory, which may itself come from the
    // command line. The arguments are therefore parsed into temporary settings first, and only
    // values from the file are copied to the target.
    LaunchSettings local;
    local.setLogsRefusals(false);  // run reads the command line again and reports them
    if (_arguments.size() >= 2) {
        // An absolute first argument serves as the project directory unless the parsing that
        // follows sets another.
        if (!_arguments[1].empty() && _arguments[1][0] == '/') {
            local.setProjectDirectory(_arguments[1]);
        }
        local.applyCommandLine(_arguments);
        makeProjectDirectoryAbsolute(local);
    }
    // Comes last, so that a room reads the config.json of the game it inherited, whatever its
    // command line says.
    applyInheritedRoomFolders(local);
    // This root serves the reading of the configuration; run sets it again once the final settings
    // are known.
    FileUtils::getInstance()->setDefaultResourceRootPath(local.getProjectDirectory());
    StartupConfig* config = StartupConfig::getInstance();
    // The executable's folder has no trailing "/" and needs one added, while the project directory
    // is joined as it is and must already end with one.
    std::string path = local.getProjectDirectory().empty()
                           ? getExeDirectory() + "/config.json"
                           : local.getProjectDirectory() + "config.json";
    config->readFile(path);

    target.setConsolePort(config->getConsolePort());
    target.setUploadPort(config->getUploadPort());
    Size size = config->getViewSize();
    target.setFrameSize({size.width, size.height});
    target.setShowConsole(config->isShowConsole());
    Vec2 offset = config->getWindowOffset();
    target.setWindowOffset({offset.x, offset.y});
    if (config->isLandscape()) {
        target.setLandscapeFrame();
    } else {
        target.setPortraitFrame();
    }
    target.setEntryScript(config->getEntryScript());
}

std::string SimulatorWin::getExePath() {
    return platform::ownExecutablePath();
}

std::string SimulatorWin::getExeDirectory() {
    std::string path = getExePath();
    size_t slash = path.rfind('/');
    // "/opt/sim/host" gives "/opt/sim", without a trailing slash; a path without any slash gives
    // an empty string.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void SimulatorWin::installWindowProc() {
    GLViewImpl* view = gameView();
    auto previousDrop = view->setDropHandler([](const std::vector<std::string>& paths) {
        WindowMessage message;
        message.kind = WindowMessage::Kind::DropFiles;
        message.files = paths;
        windowProc(message);
    });
    previousWindowProc = [previousDrop](const WindowMessage& message) {
        if (message.kind == WindowMessage::Kind::DropFiles && previousDrop) {
            previousDrop(message.files);
        }
    };
    _inbox = platform::WindowInbox::open(nullptr, _windowHandle);
    if (!_inbox) {
        log("tablehost: messages sent to the window will not be received");
    }
    view->setEventPollHook([this] { pollInbox(); });
    // A flashed window keeps its attention state until it becomes the active one.
    view->setFocusHandler([](bool focused) {
        if (focused) {
            windowcontrol::ownWindowActivated();
        }
    });
}

void SimulatorWin::pollInbox() {
    if (!_inbox) {
        return;
    }
    // Each record is translated into the message form the window uses, so a file named by an inbox
    // record and a file really dropped on the window go through the same checks.
    for (const platform::InboxMessage& record : _inbox->poll()) {
        WindowMessage message;
        switch (record.kind) {
            case platform::InboxKind::DebugLogText:
                message.kind = WindowMessage::Kind::CopyData;
                message.dataKind = kDebugLogData;
                message.data = record.text;
                break;
            case platform::InboxKind::MenuCommand:
                message.kind = WindowMessage::Kind::Command;
                message.commandParam = record.commandParam;
                break;
            case platform::InboxKind::DroppedFile:
                message.kind = WindowMessage::Kind::DropFiles;
                message.files = {record.text};
                break;
        }
        windowProc(message);
    }
}

void SimulatorWin::windowProc(const WindowMessage& message) {
    SimulatorWin* shell = getInstance();
    switch (message.kind) {
        case WindowMessage::Kind::CopyData:
            shell->handleCopyData(message);
            break;
        case WindowMessage::Kind::Command:
            shell->handleCommand(message);
            break;
        case WindowMessage::Kind::DropFiles:
            shell->handleDropFiles(message);
            break;
        case WindowMessage::Kind::Destroy:
            shell->_acceptsDroppedFiles = false;
            break;
    }
    // Empty until installWindowProc has run, and calling an empty std::function would throw.
    if (previousWindowProc) {
        previousWindowProc(message);
    }
}

void SimulatorWin::handleCopyData(const WindowMessage& message) {
    // Text of another kind is ignored, as is every line while no log file is open.
    if (message.dataKind != kDebugLogData || _debugLogFile == nullptr) {
        return;
    }
    // The text ends at its first zero byte.
    fputs(message.data.c_str(), _debugLogFile);
    fputc('\n', _debugLogFile);
    // Flushed after each line, so lines already received are not left in the buffer if the process
    // ends abruptly.
    fflush(_debugLogFile);
}

void SimulatorWin::handleCommand(const WindowMessage& message) {
    // A non-zero high word means the command came from another source than the menu. 0x00000042 is
    // handled as id 0x42, while 0x00010042 is ignored.
    if ((message.commandParam >> 16) != 0) {
        return;
    }
    unsigned id = message.commandParam & 0xffff;
    player::PlayerProtocol* services = player::PlayerProtocol::getInstance();
    // Both the protocol object and the item may be absent; in that case no click event is sent,
    // but the id is still compared with the About command below.
    player::PlayerMenuItem* item =
        services ? services->getMenuService()->findItemByCommand(static_cast<int>(id)) : nullptr;
    if (item != nullptr) {
        std::string data = "{\"data\":\"" + item->getItemId() + "\",\"name\":\"menuClicked\"}";
        // The item travels as a bare pointer in the event's user data; ownership is not passed on.
        dispatchAppEvent("APP.EVENT", 1, data, item);
    }
    if (id == kAboutCommand) {
        platform::showMessageBox("About Simulator", "Cocos Simulator");
    }
}

void SimulatorWin::handleDropFiles(const WindowMessage& message) {
    if (!_acceptsDroppedFiles || message.files.empty()) {
        return;
    }
    // Only the first path is reported, even when several files were dropped together.
    dispatchAppEvent("APP.EVENT.DROP", 2, message.files.front(), nullptr);
}

void SimulatorWin::quit() {
    // Asks the director to finish. Control then returns from the application loop to run, which
    // sends the Destroy message and returns the result.
    Director::getInstance()->end();
}

void SimulatorWin::relaunch() {
    // The position is read while this window still exists and stored as the offset, so
    // moveWindowToOffset in the new process can put its window at the same place. A coordinate of
    // 0 leaves that axis where the new window opens.
    _launchSettings.setWindowOffset(
        {static_cast<float>(getWindowX()), static_cast<float>(getWindowY())});
    openNewWindowWithSettings(_launchSettings);
    quit();
}

void SimulatorWin::openNewWindow() {
    openNewWindowWithSettings(_launchSettings);
}

void SimulatorWin::openNewWindowWithSettings(const LaunchSettings& settings) {
    std::vector<std::string> args = settings.buildCommandLineArgs(kAllSettings);
    // By convention the first argument is the program itself, and setArguments expects the list in
    // that form.
    args.insert(args.begin(), getExePath());
    if (!platform::spawnProcess(getExePath(), args)) {
        log("tablehost: cannot start a new window process");
    }
}

void SimulatorWin::reopenWithSettings(const LaunchSettings& settings) {
    // The new process is started before this one is told to end, since the settings may be this
    // object's own.
    openNewWindowWithSettings(settings);
    quit();
}

int SimulatorWin::getWindowX() {
    GLViewImpl* view = gameView();
    return view ? static_cast<int>(view->getFramePosition().x) : 0;
}

int SimulatorWin::getWindowY() {
    GLViewImpl* view = gameView();
    return view ? static_cast<int>(view->getFramePosition().y) : 0;
}
