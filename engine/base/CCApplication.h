#pragma once

#include <atomic>
#include <string>

#include "base/CCApplicationProtocol.h"

namespace cocos2d {

// The process's application: the game derives from it and overrides the hooks. Constructing it
// makes it the instance that getInstance() returns.
class Application : public ApplicationProtocol {
public:
    Application();
    ~Application() override;

    static Application* getInstance();

    // configureGLContext(), then onLaunch() once: false returns 1 without a frame loop. Otherwise
    // runs frames at the Director's animation interval, pumping the window's events, until the
    // window closes, Director::end or requestEnd; then closes the window and returns 0.
    int run();
    // Ends the frame loop at its next turn, as Director::end does, but from any thread (an
    // ending signal's); nothing the game does can refuse it.
    static void requestEnd();

    void onEnterBackground() override {}
    void onEnterForeground() override {}

    void setAnimationInterval(float interval) override;
    void setAnimationInterval(float interval, SetIntervalReason reason) override;

    // From LC_ALL, LC_MESSAGES or LANG; English when none names a known language.
    LanguageType getCurrentLanguage() override;
    // The two-letter ISO 639-1 code of the language ("en" by default).
    const char* getCurrentLanguageCode() override;
    Platform getTargetPlatform() override { return Platform::OS_LINUX; }
    std::string getVersion() override;

    // Starts xdg-open with the URL as its one argument (no shell). False for an empty URL, one
    // that begins with "-" (it would be read as an option), or when xdg-open cannot be started.
    bool openURL(const std::string& url) override;
    // Puts the text on the X clipboard through GLFW; false when there is no display.
    bool copyToClipboard(const std::string& text) override;
    // Copies the image file into the user's XDG pictures directory under its own name (a free
    // variant "name-N.ext" when that is taken); false when the file is missing or the copy fails.
    bool saveToAlbum(const std::string& path) override;

    // The directory saveToAlbum copies into: XDG_PICTURES_DIR of user-dirs.dirs, else
    // $HOME/Pictures. Without a trailing "/".
    static std::string getPicturesDirectory();

protected:
    static Application* s_sharedApplication;

private:
    static std::atomic<bool> s_endRequested;
};

}  // namespace cocos2d
