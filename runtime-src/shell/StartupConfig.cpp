#include "StartupConfig.h"

#include "base/CCFileUtils.h"
#include "base/CCLog.h"

namespace {

// An unsigned 32-bit member; false when it is absent or of another type.
bool readUint(const rapidjson::Value& object, const char* key, unsigned* out) {
    auto member = object.FindMember(key);
    if (member == object.MemberEnd() || !member->value.IsUint()) {
        return false;
    }
    *out = member->value.GetUint();
    return true;
}

void readString(const rapidjson::Value& object, const char* key, std::string* out) {
    auto member = object.FindMember(key);
    if (member != object.MemberEnd() && member->value.IsString()) {
        out->assign(member->value.GetString(), member->value.GetStringLength());
    }
}

void readBool(const rapidjson::Value& object, const char* key, bool* out) {
    auto member = object.FindMember(key);
    if (member != object.MemberEnd() && member->value.IsBool()) {
        *out = member->value.GetBool();
    }
}

// Ports are taken when the value, read as a signed 32-bit integer, is above 0.
void readPort(const rapidjson::Value& object, const char* key, int* out) {
    unsigned value = 0;
    if (readUint(object, key, &value) && static_cast<int>(value) > 0) {
        *out = static_cast<int>(value);
    }
}

// Both members of a pair, or false when either is absent or not an unsigned integer.
bool readUintPair(const rapidjson::Value& object, const char* first, const char* second,
                  unsigned* firstValue, unsigned* secondValue) {
    return readUint(object, first, firstValue) && readUint(object, second, secondValue);
}

}  // namespace

StartupConfig* StartupConfig::getInstance() {
    // Never destroyed: the crash handler may ask for it at any time.
    static StartupConfig* instance = [] {
        auto* config = new StartupConfig();
        config->readFile("");
        return config;
    }();
    return instance;
}

StartupConfig::StartupConfig()
    : _viewSize(960, 640),
      _viewName("simulator"),
      _landscape(true),
      _windowTop(false),
      _consolePort(6010),
      _uploadPort(6020),
      _debugPort(1024),
      _showConsole(false),
      _windowOffset(0, 0) {}

void StartupConfig::readFile(const std::string& path) {
    cocos2d::FileUtils* files = cocos2d::FileUtils::getInstance();
    const std::string name = path.empty() ? "config.json" : path;
    // A missing file is no error: checked quietly so that the lookup logs nothing either.
    if (!files->isFileExist(name)) {
        return;
    }
    std::string fullPath = path.empty() ? files->fullPathForFilename(name) : path;
    std::string text = files->getStringFromFile(fullPath);
    if (text.empty()) {
        return;
    }
    // Iterative parsing: deeply nested text cannot exhaust the stack. The zero-terminated form
    // reads the text as it stands (the sized form would skip a byte-order mark).
    _document.Parse<rapidjson::kParseIterativeFlag>(text.c_str());
    if (_document.HasParseError()) {
        cocos2d::log("read json file %s failed because of %d", fullPath.c_str(),
                     static_cast<int>(_document.GetParseError()));
        return;
    }
    if (!_document.IsObject()) {
        return;
    }
    auto init = _document.FindMember("init_cfg");
    if (init != _document.MemberEnd() && init->value.IsObject()) {
        applyInitConfig(init->value);
    }
    auto sizes = _document.FindMember("simulator_screen_size");
    if (sizes != _document.MemberEnd() && sizes->value.IsArray()) {
        appendScreenSizes(sizes->value);
    }
}

void StartupConfig::applyInitConfig(const rapidjson::Value& init) {
    unsigned width = 0;
    unsigned height = 0;
    if (readUintPair(init, "width", "height", &width, &height)) {
        // The longer side is the width; the shell's orientation step decides the final order.
        _viewSize = height > width ? cocos2d::Size(height, width) : cocos2d::Size(width, height);
    }
    readString(init, "name", &_viewName);
    readBool(init, "isLandscape", &_landscape);
    readString(init, "entry", &_entryScript);
    readPort(init, "consolePort", &_consolePort);
    readPort(init, "debugPort", &_debugPort);
    readPort(init, "uploadPort", &_uploadPort);
    readBool(init, "isWindowTop", &_windowTop);
    readBool(init, "showConsole", &_showConsole);
    unsigned x = 0;
    unsigned y = 0;
    if (readUintPair(init, "winOffsetX", "winOffsetY", &x, &y)) {
        _windowOffset = cocos2d::Vec2(static_cast<float>(x), static_cast<float>(y));
    }
}

void StartupConfig::appendScreenSizes(const rapidjson::Value& sizes) {
    for (const rapidjson::Value& element : sizes.GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        auto title = element.FindMember("title");
        unsigned width = 0;
        unsigned height = 0;
        if (title == element.MemberEnd() || !title->value.IsString() ||
            !readUintPair(element, "width", "height", &width, &height)) {
            continue;
        }
        _screenSizes.emplace_back(
            std::string(title->value.GetString(), title->value.GetStringLength()),
            static_cast<int>(width), static_cast<int>(height));
    }
}
