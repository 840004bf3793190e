#pragma once

#include "base/CCApplication.h"

struct lua_State;

// The game's application: its launch hook turns the engine's Lua environment into the host of
// the game's scripts; its other hooks hand the window's life to those scripts.
class AppDelegate : public cocos2d::Application {
public:
    // The game's frame interval: 60 frames a second.
    static constexpr float kFrameInterval = 1.0f / 60;

    AppDelegate() = default;
    ~AppDelegate() override;

    bool onLaunch() override;
    void onEnterBackground() override;
    void onEnterForeground() override;
    void configureGLContext() override;
    bool onWindowClose() override;

    bool isMultiWindowEnabled() const { return _multiWindowEnabled; }

    // The multi-window script classes "ManagerSubExport" and "ManagerMainExport", in the global
    // table.
    static void registerMultiWindowClasses(lua_State* L);
    // Main process or room: makes and starts the process's manager. -1 refuses the launch (a
    // main process already runs), 1 main process, 2 room.
    int decideProcessRole(int listenPort, int cacheSize);

private:
    void registerScriptClasses();
    void setSearchPaths();

    bool _multiWindowEnabled = false;
};
