#pragma once

#include <rapidjson/document.h>

#include <string>
#include <vector>

#include "base/ccTypes.h"

// A screen size offered by the simulator's menu.
struct ScreenSizePreset {
    std::string title;
    int width;
    int height;

    ScreenSizePreset(const std::string& t, int w, int h) : title(t), width(w), height(h) {}
};

// The window settings of "config.json", read at start-up before the command line is applied.
class StartupConfig {
public:
    // The process-wide object; the first call reads the default file ("config.json" through the
    // engine's search paths).
    static StartupConfig* getInstance();

    // The initial values, no file read.
    StartupConfig();

    // Reads one configuration file and applies its members over the current values; an empty
    // path means "config.json" through the search paths. A missing or empty file changes
    // nothing; text that does not parse is logged and changes nothing.
    void readFile(const std::string& path);

    cocos2d::Size getViewSize() const { return _viewSize; }
    void setViewSize(const cocos2d::Size& size) { _viewSize = size; }
    std::string getViewName() const { return _viewName; }
    std::string getEntryScript() const { return _entryScript; }
    bool isLandscape() const { return _landscape; }
    bool isWindowTop() const { return _windowTop; }
    int getConsolePort() const { return _consolePort; }
    int getUploadPort() const { return _uploadPort; }
    int getDebugPort() const { return _debugPort; }
    bool isShowConsole() const { return _showConsole; }
    cocos2d::Vec2 getWindowOffset() const { return _windowOffset; }
    const std::vector<ScreenSizePreset>& getScreenSizes() const { return _screenSizes; }

private:
    void applyInitConfig(const rapidjson::Value& init);
    void appendScreenSizes(const rapidjson::Value& sizes);

    std::vector<ScreenSizePreset> _screenSizes;
    cocos2d::Size _viewSize;
    std::string _viewName;
    std::string _entryScript;
    bool _landscape;
    bool _windowTop;
    int _consolePort;
    int _uploadPort;
    int _debugPort;
    bool _showConsole;
    cocos2d::Vec2 _windowOffset;
    rapidjson::Document _document;
};
