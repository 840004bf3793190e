#pragma once

#include "base/CCApplication.h"

// The game's application: its launch hook turns the engine's Lua environment into the host of
// the game's scripts; its other hooks hand the window's life to those scripts.
class AppDelegate : public cocos2d::Application {
public:
    AppDelegate() = default;
    ~AppDelegate() override;

    bool onLaunch() override;
    void onEnterBackground() override;
    void onEnterForeground() override;
    void configureGLContext() override;
    bool onWindowClose() override;

    bool isMultiWindowEnabled() const { return multiWindowEnabled; }

private:
    void registerScriptClasses();
    void setSearchPaths();

    bool multiWindowEnabled = false;
};
