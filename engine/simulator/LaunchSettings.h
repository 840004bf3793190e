#pragma once

#include <string>
#include <vector>

// How a launch was set up: the project, the frame, the debug log and the other launch
// options. Filled from "config.json" first and then from the command line, whose options
// override the file.
class LaunchSettings {
public:
    struct Size {
        float width = 0;
        float height = 0;
    };
    struct Offset {
        float x = 0;
        float y = 0;
    };

    // Kinds of settings selectable in buildCommandLine's mask.
    enum Kind : unsigned {
        kProjectDirectory = 1u << 0,
        kWritablePath = 1u << 1,
        kEntryScript = 1u << 2,
        kOrientation = 1u << 3,
        kFrameSize = 1u << 4,
        kScale = 1u << 5,
        kDebugLog = 1u << 6,
        kConsole = 1u << 7,
        kWindowOffset = 1u << 8,
        kDebugger = 1u << 9,
        kAppMenu = 1u << 10,
        kWindowFlags = 1u << 11,
        kPorts = 1u << 12,
        kSearchPaths = 1u << 13,
        kAll = 0x3fff,
    };

    LaunchSettings();

    // Examines every argument, the program name included; later options override earlier
    // values. An option whose value is missing is ignored.
    void applyCommandLine(const std::vector<std::string>& args);
    // The options that reproduce the settings of the kinds in mask, one argument each.
    std::vector<std::string> buildCommandLineArgs(unsigned mask) const;
    // The same arguments joined with blanks (for logs).
    std::string buildCommandLine(unsigned mask) const;

    const std::string& getProjectDirectory() const { return _projectDirectory; }
    // Every "\" becomes "/" and a trailing "/" is added, so a file name can be appended.
    void setProjectDirectory(const std::string& dir);

    void setDebuggerKind(int kind) { _debuggerKind = kind; }
    int getDebuggerKind() const { return _debuggerKind; }

    bool isDebugLogEnabled() const { return _debugLogEnabled; }
    void setDebugLogFile(const std::string& fileName);
    const std::string& getDebugLogFile() const { return _debugLogFile; }
    // An absolute file name as it stands, otherwise below the project directory.
    std::string getDebugLogPath() const;

    void setWritablePath(const std::string& path) { _writablePath = path; }
    const std::string& getWritablePath() const { return _writablePath; }
    // The writable path with "$(PROJDIR)" replaced by the project directory.
    std::string getResolvedWritablePath() const;

    // X11 carries window positions and sizes in 16 bits; the settings keep the window within.
    static constexpr float kMinWindowCoordinate = -32768;
    static constexpr float kMaxWindowCoordinate = 32767;
    static constexpr float kMaxWindowExtent = 32767;
    // A window side of less than a pixel is rounded to none, which X11 refuses.
    static constexpr float kMinWindowExtent = 1;

    // The setters of the frame size, scale and window offset take only values that give a
    // window X11 can hold; any other is logged and ignored (false), the setting kept.
    // Settings read a second time from the same command line stay quiet about them.
    void setLogsRefusals(bool logs) { _logsRefusals = logs; }

    Size getFrameSize() const { return _frameSize; }
    // Both sides at least kMinWindowExtent and, zoomed by the scale, between kMinWindowExtent
    // and kMaxWindowExtent.
    bool setFrameSize(Size size);
    bool isLandscapeFrame() const { return _frameSize.width >= _frameSize.height; }
    void setLandscapeFrame();
    void setPortraitFrame();

    float getScale() const { return _scale; }
    // The frame zoomed by it between kMinWindowExtent and kMaxWindowExtent on each side.
    bool setScale(float value);

    Offset getWindowOffset() const { return _windowOffset; }
    // Both coordinates between kMinWindowCoordinate and kMaxWindowCoordinate.
    bool setWindowOffset(Offset offset);

    void setConsolePort(int port) { _consolePort = port; }
    int getConsolePort() const { return _consolePort; }
    void setUploadPort(int port) { _uploadPort = port; }
    int getUploadPort() const { return _uploadPort; }
    void setShowConsole(bool show) { _showConsole = show; }
    bool isShowConsole() const { return _showConsole; }
    void setEntryScript(const std::string& script) { _entryScript = script; }
    const std::string& getEntryScript() const { return _entryScript; }

    bool isAppMenu() const { return _appMenu; }
    bool isResizeWindow() const { return _resizeWindow; }
    bool isRetinaDisplay() const { return _retinaDisplay; }
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }
    const std::vector<std::string>& getFirstSearchPaths() const { return _firstSearchPaths; }
    const std::string& getLanguageDataPath() const { return _languageDataPath; }
    const std::string& getListenAddress() const { return _listenAddress; }

    // Logs the settings through the engine log, headed "Project Config:".
    void print() const;

private:
    // Applies the option at args[i]; returns how many arguments it used (0: not an option).
    size_t applyOption(const std::vector<std::string>& args, size_t i);
    void logRefusal(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    std::string _projectDirectory;
    std::string _writablePath;
    std::string _entryScript;
    Size _frameSize{960, 640};
    float _scale = 1.0f;
    bool _debugLogEnabled = false;
    std::string _debugLogFile = "debug.log";
    bool _showConsole = false;
    Offset _windowOffset;
    int _debuggerKind = 0;
    bool _appMenu = true;
    bool _resizeWindow = false;
    bool _retinaDisplay = false;
    int _consolePort = 6010;
    int _uploadPort = 6020;
    std::vector<std::string> _searchPaths;
    std::vector<std::string> _firstSearchPaths;
    std::string _languageDataPath;
    std::string _listenAddress;
    bool _logsRefusals = true;
};
