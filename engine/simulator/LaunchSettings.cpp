#include "simulator/LaunchSettings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/CCFileUtils.h"
#include "base/CCLog.h"

namespace {

bool parseFloat(const std::string& text, float* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    if (*end != '\0') {
        return false;
    }
    *out = value;
    return true;
}

// Whether a side of the frame fits a window once zoomed by the scale (NaN never does).
bool fitsWindow(float side, float scale) {
    double zoomed = static_cast<double>(side) * scale;
    return side > 0 && scale > 0 && zoomed <= LaunchSettings::kMaxWindowExtent;
}

bool isWindowCoordinate(float value) {
    return value >= LaunchSettings::kMinWindowCoordinate &&
           value <= LaunchSettings::kMaxWindowCoordinate;
}

bool parseInt(const std::string& text, int* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < 0 || value > 65535) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// "A<sep>B" into two floats.
bool parsePair(const std::string& text, char separator, float* a, float* b) {
    size_t at = text.find(separator);
    return at != std::string::npos && parseFloat(text.substr(0, at), a) &&
           parseFloat(text.substr(at + 1), b);
}

std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ';')) {
        if (!item.empty()) {
            items.push_back(item);
        }
    }
    return items;
}

std::string joinList(const std::vector<std::string>& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ";") + item;
    }
    return text;
}

std::string formatNumber(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

int debuggerKindByName(const std::string& name) {
    if (name == "codeide") {
        return 1;
    }
    if (name == "ldt") {
        return 2;
    }
    return 0;
}

const char* debuggerNameByKind(int kind) {
    switch (kind) {
        case 1:
            return "codeide";
        case 2:
            return "ldt";
        default:
            return "none";
    }
}

}  // namespace

LaunchSettings::LaunchSettings() = default;

void LaunchSettings::applyCommandLine(const std::vector<std::string>& args) {
    size_t i = 0;
    while (i < args.size()) {
        size_t used = applyOption(args, i);
        i += used ? used : 1;
    }
}

size_t LaunchSettings::applyOption(const std::vector<std::string>& args, size_t i) {
    const std::string& option = args[i];
    if (option == "-landscape") {
        setLandscapeFrame();
        return 1;
    }
    if (option == "-portrait") {
        setPortraitFrame();
        return 1;
    }
    if (option == "-app-menu") {
        appMenu = true;
        return 1;
    }
    if (option == "-resize-window") {
        resizeWindow = true;
        return 1;
    }
    if (option == "-retina-display") {
        retinaDisplay = true;
        return 1;
    }
    if (i + 1 >= args.size()) {
        return 0;
    }
    const std::string& value = args[i + 1];
    if (option == "-workdir") {
        setProjectDirectory(value);
    } else if (option == "-writable-path") {
        writablePath = value;
    } else if (option == "-entry") {
        entryScript = value;
    } else if (option == "-resolution") {
        Size size;
        if (parsePair(value, 'x', &size.width, &size.height)) {
            setFrameSize(size);
        } else {
            logRefusal("%s %s ignored: not WIDTHxHEIGHT", option.c_str(), value.c_str());
        }
    } else if (option == "-scale") {
        float parsed = 0;
        if (parseFloat(value, &parsed)) {
            setScale(parsed);
        } else {
            logRefusal("%s %s ignored: not a number", option.c_str(), value.c_str());
        }
    } else if (option == "-write-debug-log") {
        setDebugLogFile(value);
    } else if (option == "-console") {
        showConsole = value == "enable";
    } else if (option == "-position") {
        Offset offset;
        if (parsePair(value, ',', &offset.x, &offset.y)) {
            setWindowOffset(offset);
        } else {
            logRefusal("%s %s ignored: not X,Y", option.c_str(), value.c_str());
        }
    } else if (option == "-debugger") {
        debuggerKind = debuggerKindByName(value);
    } else if (option == "-port") {
        parseInt(value, &consolePort);
    } else if (option == "-listen") {
        listenAddress = value;
    } else if (option == "-search-path") {
        searchPaths = splitList(value);
    } else if (option == "-first-search-path") {
        firstSearchPaths = splitList(value);
    } else if (option == "-language-data-path") {
        languageDataPath = value;
    } else {
        return 0;
    }
    return 2;
}

void LaunchSettings::logRefusal(const char* format, ...) const {
    if (!logsRefusals) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    cocos2d::log("LaunchSettings: %s", text);
}

std::vector<std::string> LaunchSettings::buildCommandLineArgs(unsigned mask) const {
    std::vector<std::string> args;
    auto add = [&args](const char* option, const std::string& value) {
        args.push_back(option);
        args.push_back(value);
    };
    if ((mask & kProjectDirectory) && !projectDirectory.empty()) {
        add("-workdir", projectDirectory);
    }
    if ((mask & kWritablePath) && !writablePath.empty()) {
        add("-writable-path", writablePath);
    }
    if ((mask & kEntryScript) && !entryScript.empty()) {
        add("-entry", entryScript);
    }
    if (mask & kOrientation) {
        args.push_back(isLandscapeFrame() ? "-landscape" : "-portrait");
    }
    if (mask & kFrameSize) {
        add("-resolution", formatNumber(frameSize.width) + "x" + formatNumber(frameSize.height));
    }
    if (mask & kScale) {
        add("-scale", formatNumber(scale));
    }
    if ((mask & kDebugLog) && debugLogEnabled) {
        add("-write-debug-log", debugLogFile);
    }
    if (mask & kConsole) {
        add("-console", showConsole ? "enable" : "disable");
    }
    if ((mask & kWindowOffset) && (windowOffset.x != 0 || windowOffset.y != 0)) {
        add("-position", formatNumber(windowOffset.x) + "," + formatNumber(windowOffset.y));
    }
    if ((mask & kDebugger) && debuggerKind != 0) {
        add("-debugger", debuggerNameByKind(debuggerKind));
    }
    if ((mask & kAppMenu) && appMenu) {
        args.push_back("-app-menu");
    }
    if (mask & kWindowFlags) {
        if (resizeWindow) {
            args.push_back("-resize-window");
        }
        if (retinaDisplay) {
            args.push_back("-retina-display");
        }
    }
    if (mask & kPorts) {
        add("-port", std::to_string(consolePort));
        if (!listenAddress.empty()) {
            add("-listen", listenAddress);
        }
    }
    if (mask & kSearchPaths) {
        if (!searchPaths.empty()) {
            add("-search-path", joinList(searchPaths));
        }
        if (!firstSearchPaths.empty()) {
            add("-first-search-path", joinList(firstSearchPaths));
        }
        if (!languageDataPath.empty()) {
            add("-language-data-path", languageDataPath);
        }
    }
    return args;
}

std::string LaunchSettings::buildCommandLine(unsigned mask) const {
    std::string line;
    for (const auto& arg : buildCommandLineArgs(mask)) {
        line += (line.empty() ? "" : " ") + arg;
    }
    return line;
}

void LaunchSettings::setProjectDirectory(const std::string& dir) {
    projectDirectory = dir;
    for (char& c : projectDirectory) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!projectDirectory.empty() && projectDirectory.back() != '/') {
        projectDirectory += '/';
    }
}

void LaunchSettings::setDebugLogFile(const std::string& fileName) {
    debugLogEnabled = true;
    debugLogFile = fileName;
}

std::string LaunchSettings::getDebugLogPath() const {
    if (!debugLogFile.empty() && debugLogFile[0] == '/') {
        return debugLogFile;
    }
    return projectDirectory + debugLogFile;
}

std::string LaunchSettings::getResolvedWritablePath() const {
    static const std::string kProjectDirMacro = "$(PROJDIR)";
    std::string path = writablePath;
    for (size_t at = path.find(kProjectDirMacro); at != std::string::npos;
         at = path.find(kProjectDirMacro, at + projectDirectory.size())) {
        path.replace(at, kProjectDirMacro.size(), projectDirectory);
    }
    return path;
}

bool LaunchSettings::setFrameSize(Size size) {
    if (!fitsWindow(size.width, scale) || !fitsWindow(size.height, scale)) {
        logRefusal(
            "frame size %g x %g ignored: each side must be above 0 and, "
            "zoomed by the scale %g, at most %g pixels",
            size.width, size.height, scale, kMaxWindowExtent);
        return false;
    }
    frameSize = size;
    return true;
}

void LaunchSettings::setLandscapeFrame() {
    if (frameSize.width < frameSize.height) {
        std::swap(frameSize.width, frameSize.height);
    }
}

void LaunchSettings::setPortraitFrame() {
    if (frameSize.width > frameSize.height) {
        std::swap(frameSize.width, frameSize.height);
    }
}

bool LaunchSettings::setScale(float value) {
    if (!fitsWindow(frameSize.width, value) || !fitsWindow(frameSize.height, value)) {
        logRefusal(
            "scale %g ignored: it must be above 0 and keep the %g x %g "
            "frame within %g pixels",
            value, frameSize.width, frameSize.height, kMaxWindowExtent);
        return false;
    }
    scale = value;
    return true;
}

bool LaunchSettings::setWindowOffset(Offset offset) {
    if (!isWindowCoordinate(offset.x) || !isWindowCoordinate(offset.y)) {
        logRefusal(
            "window offset %g, %g ignored: each coordinate must lie "
            "between %g and %g",
            offset.x, offset.y, kMinWindowCoordinate, kMaxWindowCoordinate);
        return false;
    }
    windowOffset = offset;
    return true;
}

void LaunchSettings::print() const {
    cocos2d::log("Project Config:");
    cocos2d::log("    project dir: %s", projectDirectory.c_str());
    const std::string writable = getResolvedWritablePath();
    if (writable.empty()) {
        cocos2d::log("    writable path: %s (default)",
                     cocos2d::FileUtils::getInstance()->getWritablePath().c_str());
    } else {
        cocos2d::log("    writable path: %s", writable.c_str());
    }
    cocos2d::log("    entry script: %s", entryScript.c_str());
    cocos2d::log("    frame size: %.0f x %.0f, scale %.2f", frameSize.width, frameSize.height,
                 scale);
    cocos2d::log("    window offset: %.0f, %.0f", windowOffset.x, windowOffset.y);
    cocos2d::log("    debug log: %s", debugLogEnabled ? getDebugLogPath().c_str() : "off");
    cocos2d::log("    console: %s, port %d", showConsole ? "shown" : "hidden", consolePort);
}
