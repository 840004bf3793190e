#include "AppDelegate.h"

#include <cstdlib>

#include "BuildSettings.h"
#include "ClientSettings.h"
#include "GameWindows.h"
#include "ProcessRole.h"
#include "Win32ScriptGlobals.h"
#include "base/CCDirector.h"
#include "base/CCFileUtils.h"
#include "base/CCGLView.h"
#include "manager/protocol/LuaManagerMainExportBinding.h"
#include "manager/protocol/LuaManagerSubExportBinding.h"
#include "manager/protocol/Manager.h"
#include "manager/protocol/RoomSecret.h"
#include "scripting/CCLuaEngine.h"
#include "scripting/LuaBinding.h"
#include "scripting/LuaLoadChunksFromZIP.h"
#include "scripting/LuaScriptModules.h"
#include "services/LuaExtandBinding.h"

extern "C" {
#include <lua.h>
}

using namespace cocos2d;

namespace {

constexpr int kExeVersionCode = 34;
constexpr char kScriptSignature[] = "quendal";

const char* const kClientScript = "client.lua";
const char* const kMainScript = "src/ignore_update/main.lua";
const char* const kBackgroundScript = "src/app_delegate/ApplicationDidEnterBackground.lua";
const char* const kForegroundScript = "src/app_delegate/ApplicationWillEnterForeground.lua";
const char* const kCloseScript = "/src/app/multi_process/WindowsCloseCallback.lua";

// The setfield call pops the pushed value, so the Lua stack is as high after the call as before.
void publishNumber(lua_State* L, const char* name, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

void publishFunction(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushcclosure(L, function, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

// Callers take 0 as success and anything else as failure.
int runScript(const char* name) {
    return LuaEngine::getInstance()->runScriptFile(name);
}

// The process's end (the loop's end, os.exit, an ending signal) stops the manager: its link
// threads are joined and its shared cache is closed, so the cache's last holder removes it.
void stopManagerAtExit() {
    if (Manager* manager = Manager::getInstance()) {
        manager->stopTcp();
    }
}

}  // namespace

// The link is stopped before the reference is dropped, because release() may destroy the manager.
// Without a manager there is nothing to undo.
AppDelegate::~AppDelegate() {
    Manager* manager = Manager::getInstance();
    if (manager != nullptr) {
        manager->stopTcp();
        manager->release();  // the role decision's reference
    }
}

bool AppDelegate::onLaunch() {
    // A room's secret descriptor is closed before any script could start a program that
    // inherits it (the entry point takes it earlier still; this serves every other host).
    takeRoomSecret();
    // Marking comes before counting so that this window is part of the count. With a limit of 1, a
    // lone launch counts 1 and passes, while a second one counts 2 and is refused.
    markOwnGameWindow();
    countGameWindows();
    Director::getInstance()->setAnimationInterval(kFrameInterval);

    LuaEngine* engine = LuaEngine::getInstance();
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    lua_State* L = engine->getStack()->getState();

    publishNumber(L, "WIN32_EXE_VERSION_CODE", kExeVersionCode);
    publishFunction(L, "getAllWin32Processes", getAllWin32Processes);
    publishFunction(L, "getWin32InstanceCount", getWin32InstanceCount);
    publishFunction(L, "getWin32PropValue", getWin32PropValue);

    // Classes and globals must be in place before the client script, the first script to run here.
    registerScriptClasses();

    static_assert(sizeof TABLEHOST_SCRIPT_KEY - 1 == 10, "the script key is 10 bytes");
    // Both lengths leave out the terminating zero: the signature text has 7 characters, and the
    // assertion above ties the key to the 10 passed here.
    engine->getStack()->setScriptKey(reinterpret_cast<const unsigned char*>(TABLEHOST_SCRIPT_KEY),
                                     10, reinterpret_cast<const unsigned char*>(kScriptSignature),
                                     7);
    setSearchPaths();

    ClientSettings settings;
    // When the script fails, its globals are not read and the defaults stand: one window,
    // multi-window mode on.
    if (runScript(kClientScript) == 0) {
        settings.readGlobals(L, clientNumberCodeTable());
    }
    _multiWindowEnabled = settings.multiWindowEnabled;
    int allowed = settings.clampedGameWindows();
    // This is the upper limit after clamping: a code word for 10 windows gives 6 in multi-window
    // mode and 3 otherwise.
    publishNumber(L, "MIN_CLIENT_NUMBER", allowed);

    // A count of 0 means that not even the own window was found, for example because there is no
    // X11 display; that also ends the launch.
    if (gameWindowCount < 1 || gameWindowCount > allowed) {
        return false;
    }
    if (_multiWindowEnabled) {
        // Classes and manager are made before the main script starts, so that script can use them
        // from its first line.
        registerMultiWindowClasses(L);
        if (decideProcessRole(settings.listenPort, settings.cacheSize) == processrole::kRefused) {
            return false;
        }
    }
    return runScript(kMainScript) == 0;
}

void AppDelegate::registerScriptClasses() {
    lua_State* L = LuaEngine::getInstance()->getStack()->getState();
    registerScriptModules(L);

    // Classes are declared inside the block of the global table.
    openBindingLayer(L);
    declareModule(L, nullptr);
    beginModule(L, nullptr);
    registerLuaExtand(L);
    endModule(L);
    registerLuaLoadChunksFromZIP(L);
    registerNodeTouchBindings(L);

    registerExtensionModules();
}

// Both classes land in the global table.
void AppDelegate::registerMultiWindowClasses(lua_State* L) {
    openBindingLayer(L);
    declareModule(L, nullptr);
    beginModule(L, nullptr);
    registerManagerSubExport(L);
    registerManagerMainExport(L);
    endModule(L);
}

int AppDelegate::decideProcessRole(int listenPort, int cacheSize) {
    const int role = processrole::decide(listenPort, cacheSize);
    // Registered after the role's mutexes were made, so it runs before they close.
    static const bool stopsAtExit = std::atexit(stopManagerAtExit) == 0;
    static_cast<void>(stopsAtExit);
    return role;
}

void AppDelegate::setSearchPaths() {
    FileUtils* files = FileUtils::getInstance();
    const std::string writable = files->getWritablePath();
    for (const std::string& path :
         {writable, writable + "src/", writable + "res/", std::string("src"), std::string("res")}) {
        // With false each path is appended, so the list order is the search order: a file under
        // the writable path is found before one of the same name in the relative src or res.
        files->addSearchPath(path, false);
    }
}

void AppDelegate::onEnterBackground() {
    // In multi-window mode the animation is not stopped and no script runs, so the foreground hook
    // has nothing to restart and returns early too.
    if (_multiWindowEnabled) {
        return;
    }
    runScript(kBackgroundScript);
    Director::getInstance()->stopAnimation();
}

void AppDelegate::onEnterForeground() {
    if (_multiWindowEnabled) {
        return;
    }
    runScript(kForegroundScript);
    Director::getInstance()->startAnimation();
}

void AppDelegate::configureGLContext() {
    // The fields are bits for red, green, blue, alpha, depth and stencil, then the multisampling
    // count, here 0.
    GLContextAttrs attrs = {8, 8, 8, 8, 24, 8, 0};
    GLView::setGLContextAttrs(attrs);
}

// In multi-window mode the close script runs and the answer is false whatever the script returns,
// so closing is left to the scripts.
bool AppDelegate::onWindowClose() {
    if (!_multiWindowEnabled) {
        return true;
    }
    runScript(kCloseScript);
    return false;
}
