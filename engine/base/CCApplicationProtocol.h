#pragma once

#include <string>

namespace cocos2d {

enum class LanguageType {
    ENGLISH = 0,
    CHINESE,
    FRENCH,
    ITALIAN,
    GERMAN,
    SPANISH,
    DUTCH,
    RUSSIAN,
    KOREAN,
    JAPANESE,
    HUNGARIAN,
    PORTUGUESE,
    ARABIC,
    NORWEGIAN,
    POLISH,
    TURKISH,
    UKRAINIAN,
    ROMANIAN,
    BULGARIAN,
    BELARUSIAN,
};

enum class SetIntervalReason {
    BY_GAME = 0,
    BY_ENGINE,
    BY_SYSTEM,
    BY_SCENE_CHANGE,
    BY_DIRECTOR_PAUSE,
};

// The application's hooks and services as the engine sees them.
class ApplicationProtocol {
public:
    enum class Platform {
        OS_WINDOWS,
        OS_LINUX,
        OS_MAC,
        OS_ANDROID,
        OS_IPHONE,
        OS_IPAD,
    };

    virtual ~ApplicationProtocol() = default;

    // Called once before the first frame; false ends the application without a frame loop.
    virtual bool onLaunch() = 0;
    // The game window was iconified / restored.
    virtual void onEnterBackground() = 0;
    virtual void onEnterForeground() = 0;

    virtual void setAnimationInterval(float interval, SetIntervalReason reason) = 0;
    virtual void setAnimationInterval(float interval) = 0;
    // Hands the GL context attributes to GLView::setGLContextAttrs before the window is made.
    virtual void configureGLContext() {}

    virtual LanguageType getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual Platform getTargetPlatform() = 0;
    virtual std::string getVersion() = 0;
    virtual bool openURL(const std::string& url) = 0;
    virtual bool copyToClipboard(const std::string& text) = 0;
    virtual bool saveToAlbum(const std::string& path) = 0;
    // Asked when the game window is to close: true lets it close, false keeps it open.
    virtual bool onWindowClose() { return true; }
};

}  // namespace cocos2d
