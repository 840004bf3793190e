/*
 * Turns simulator launch arguments into checked settings and writes those settings back out as
 * arguments. applyCommandLine feeds the argument list to applyOption, which parses each value with
 * the local helpers and stores it either directly or through a setter. The setters for frame size,
 * scale and window offset refuse values outside the window limits and keep the old ones. Frame
 * size and scale are checked against each other, so the order in which they are set matters.
 * buildCommandLineArgs goes the other way, choosing groups of settings by a bit mask, and its
 * options are ones applyOption reads.
 */
#include "simulator/LaunchSettings.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/CCFileUtils.h"
#include "base/CCLog.h"

namespace {

// The whole text must be a number: "1.5" passes, while "1.5x" stops at the "x" and fails with *out
// untouched. strtof also takes "inf" and "nan", so range checks are left to the setters.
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

// Whether a side of the frame fits a window: the window is made at the frame's size and then
// zoomed by the scale, and each side must be at least a pixel at both steps (NaN never fits).
bool fitsWindow(float side, float scale) {
    // Multiplying as double keeps the product of two floats exact, so it cannot overflow or be
    // rounded before it meets the limits.
    double zoomed = static_cast<double>(side) * scale;
    // The unzoomed side needs its own test: with a minimum of one pixel, a side of 0.5 at scale 4
    // zooms to 2 and is still refused.
    return side >= LaunchSettings::kMinWindowExtent && zoomed >= LaunchSettings::kMinWindowExtent &&
           zoomed <= LaunchSettings::kMaxWindowExtent;
}

// Both limits are included; NaN fails both comparisons and is refused.
bool isWindowCoordinate(float value) {
    return value >= LaunchSettings::kMinWindowCoordinate &&
           value <= LaunchSettings::kMaxWindowCoordinate;
}

// Accepts whole decimal texts from 0 to 65535. Numbers too long for a long are clamped by strtol
// and so fail the range test; on any failure *out keeps its value.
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
    // Splits at the first separator: "960x640" gives 960 and 640, while "1x2x3" fails because
    // "2x3" is no number. *a may already be written when the second half fails, so callers pass a
    // local and use it only on success.
    size_t at = text.find(separator);
    return at != std::string::npos && parseFloat(text.substr(0, at), a) &&
           parseFloat(text.substr(at + 1), b);
}

// Empty items are dropped, so "a;;b;" gives "a" and "b", and an empty text gives an empty list.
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

// The stream's default format writes 960.0 as "960" and 0.75 as "0.75", rounded to six significant
// digits; parseFloat can read the result.
std::string formatNumber(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Any other name, "none" included, gives 0. The numbers must stay in step with debuggerNameByKind,
// which turns them back into names.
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
        // An argument that was not consumed is stepped over alone, which keeps the loop moving.
        // For "-scale", "0.5", "-landscape" the index goes 0, 2, 3.
        i += used ? used : 1;
    }
}

// Returns how many arguments were consumed: 1 for a flag, 2 for an option with a value, 0 for an
// unknown option or one whose value is missing. Options act in list order on the current state, so
// "-landscape" swaps the sides set so far and a later "-resolution" is stored as given.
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
        _appMenu = true;
        return 1;
    }
    if (option == "-resize-window") {
        _resizeWindow = true;
        return 1;
    }
    if (option == "-retina-display") {
        _retinaDisplay = true;
        return 1;
    }
    // Flags have returned by now, so they may stand last in the list; everything below reads
    // args[i + 1].
    if (i + 1 >= args.size()) {
        return 0;
    }
    const std::string& value = args[i + 1];
    if (option == "-workdir") {
        setProjectDirectory(value);
    } else if (option == "-writable-path") {
        _writablePath = value;
    } else if (option == "-entry") {
        _entryScript = value;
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
        _showConsole = value == "enable";
    } else if (option == "-position") {
        Offset offset;
        if (parsePair(value, ',', &offset.x, &offset.y)) {
            setWindowOffset(offset);
        } else {
            logRefusal("%s %s ignored: not X,Y", option.c_str(), value.c_str());
        }
    } else if (option == "-debugger") {
        _debuggerKind = debuggerKindByName(value);
    } else if (option == "-port") {
        // A port that does not parse leaves _consolePort as it was.
        parseInt(value, &_consolePort);
    } else if (option == "-listen") {
        _listenAddress = value;
    } else if (option == "-search-path") {
        _searchPaths = splitList(value);
    } else if (option == "-first-search-path") {
        _firstSearchPaths = splitList(value);
    } else if (option == "-language-data-path") {
        _languageDataPath = value;
    } else {
        return 0;
    }
    // A refused value is consumed too; otherwise the caller would go on to read it as an option.
    return 2;
}

void LaunchSettings::logRefusal(const char* format, ...) const {
    if (!_logsRefusals) {
        return;
    }
    char text[512];
    va_list args;
    va_start(args, format);
    // The message is cut to 511 characters plus the terminator. It is then logged through "%s", so
    // percent signs in a user's value are not taken as format directives.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    cocos2d::log("LaunchSettings: %s", text);
}

// Option and value are separate elements, so a value with spaces stays whole. Settings that are
// empty or off are mostly left out, and a reader of the list then keeps its own value for them.
std::vector<std::string> LaunchSettings::buildCommandLineArgs(unsigned mask) const {
    std::vector<std::string> args;
    auto add = [&args](const char* option, const std::string& value) {
        args.push_back(option);
        args.push_back(value);
    };
    if ((mask & kProjectDirectory) && !_projectDirectory.empty()) {
        add("-workdir", _projectDirectory);
    }
    if ((mask & kWritablePath) && !_writablePath.empty()) {
        add("-writable-path", _writablePath);
    }
    if ((mask & kEntryScript) && !_entryScript.empty()) {
        add("-entry", _entryScript);
    }
    if (mask & kOrientation) {
        args.push_back(isLandscapeFrame() ? "-landscape" : "-portrait");
    }
    if (mask & kFrameSize) {
        add("-resolution", formatNumber(_frameSize.width) + "x" + formatNumber(_frameSize.height));
    }
    if (mask & kScale) {
        add("-scale", formatNumber(_scale));
    }
    // Tests the enabled flag, not the name: an empty file name is still passed on and switches the
    // log on when read back.
    if ((mask & kDebugLog) && _debugLogEnabled) {
        add("-write-debug-log", _debugLogFile);
    }
    if (mask & kConsole) {
        add("-console", _showConsole ? "enable" : "disable");
    }
    if ((mask & kWindowOffset) && (_windowOffset.x != 0 || _windowOffset.y != 0)) {
        add("-position", formatNumber(_windowOffset.x) + "," + formatNumber(_windowOffset.y));
    }
    if ((mask & kDebugger) && _debuggerKind != 0) {
        add("-debugger", debuggerNameByKind(_debuggerKind));
    }
    if ((mask & kAppMenu) && _appMenu) {
        args.push_back("-app-menu");
    }
    if (mask & kWindowFlags) {
        if (_resizeWindow) {
            args.push_back("-resize-window");
        }
        if (_retinaDisplay) {
            args.push_back("-retina-display");
        }
    }
    if (mask & kPorts) {
        add("-port", std::to_string(_consolePort));
        if (!_listenAddress.empty()) {
            add("-listen", _listenAddress);
        }
    }
    if (mask & kSearchPaths) {
        if (!_searchPaths.empty()) {
            add("-search-path", joinList(_searchPaths));
        }
        if (!_firstSearchPaths.empty()) {
            add("-first-search-path", joinList(_firstSearchPaths));
        }
        if (!_languageDataPath.empty()) {
            add("-language-data-path", _languageDataPath);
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

// Keeps the directory either empty or ending in "/", with forward slashes only: "C:\game" becomes
// "C:/game/". getDebugLogPath relies on this when it appends a file name directly. An empty
// directory stays empty, since adding a slash would turn it into the root.
void LaunchSettings::setProjectDirectory(const std::string& dir) {
    _projectDirectory = dir;
    for (char& c : _projectDirectory) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!_projectDirectory.empty() && _projectDirectory.back() != '/') {
        _projectDirectory += '/';
    }
}

void LaunchSettings::setDebugLogFile(const std::string& fileName) {
    _debugLogEnabled = true;
    _debugLogFile = fileName;
}

std::string LaunchSettings::getDebugLogPath() const {
    if (!_debugLogFile.empty() && _debugLogFile[0] == '/') {
        return _debugLogFile;
    }
    return _projectDirectory + _debugLogFile;
}

// Expands the macro on a copy, so _writablePath keeps it and a later change of the project
// directory still takes effect. With the directory "/g/", "$(PROJDIR)save" becomes "/g/save".
std::string LaunchSettings::getResolvedWritablePath() const {
    static const std::string kProjectDirMacro = "$(PROJDIR)";
    std::string path = _writablePath;
    // The search resumes behind the inserted directory. Starting over from the front would never
    // end if the directory itself contained the macro.
    for (size_t at = path.find(kProjectDirMacro); at != std::string::npos;
         at = path.find(kProjectDirMacro, at + _projectDirectory.size())) {
        path.replace(at, kProjectDirMacro.size(), _projectDirectory);
    }
    return path;
}

// Both sides are checked at the current scale before anything is stored, so a refusal leaves the
// old size whole.
bool LaunchSettings::setFrameSize(Size size) {
    if (!fitsWindow(size.width, _scale) || !fitsWindow(size.height, _scale)) {
        logRefusal(
            "frame size %g x %g ignored: each side must be at least %g pixel and, "
            "zoomed by the scale %g, between %g and %g pixels",
            size.width, size.height, kMinWindowExtent, _scale, kMinWindowExtent, kMaxWindowExtent);
        return false;
    }
    _frameSize = size;
    return true;
}

// Swaps the sides only when the frame is taller than wide; a square stays as it is. No check is
// needed, because both sides passed the same limits at the same scale.
void LaunchSettings::setLandscapeFrame() {
    if (_frameSize.width < _frameSize.height) {
        std::swap(_frameSize.width, _frameSize.height);
    }
}

void LaunchSettings::setPortraitFrame() {
    if (_frameSize.width > _frameSize.height) {
        std::swap(_frameSize.width, _frameSize.height);
    }
}

// The counterpart of setFrameSize: the new scale is checked against the current frame, so a scale
// meant for another frame size should be set after that size.
bool LaunchSettings::setScale(float value) {
    if (!fitsWindow(_frameSize.width, value) || !fitsWindow(_frameSize.height, value)) {
        logRefusal(
            "scale %g ignored: it must keep each side of the %g x %g "
            "frame between %g and %g pixels",
            value, _frameSize.width, _frameSize.height, kMinWindowExtent, kMaxWindowExtent);
        return false;
    }
    _scale = value;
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
    _windowOffset = offset;
    return true;
}

void LaunchSettings::print() const {
    cocos2d::log("Project Config:");
    cocos2d::log("    project dir: %s", _projectDirectory.c_str());
    const std::string writable = getResolvedWritablePath();
    if (writable.empty()) {
        cocos2d::log("    writable path: %s (default)",
                     cocos2d::FileUtils::getInstance()->getWritablePath().c_str());
    } else {
        cocos2d::log("    writable path: %s", writable.c_str());
    }
    cocos2d::log("    entry script: %s", _entryScript.c_str());
    cocos2d::log("    frame size: %.0f x %.0f, scale %.2f", _frameSize.width, _frameSize.height,
                 _scale);
    cocos2d::log("    window offset: %.0f, %.0f", _windowOffset.x, _windowOffset.y);
    // The temporary path string lives until the end of the full expression, so its c_str() is
    // valid throughout the log call.
    cocos2d::log("    debug log: %s", _debugLogEnabled ? getDebugLogPath().c_str() : "off");
    cocos2d::log("    console: %s, port %d", _showConsole ? "shown" : "hidden", _consolePort);
}
