/*
 * Finds the process's own X11 window through the Director's view, sets and reads the game-window
 * mark on it, and counts the marked windows of the display. Without an X11 display, marking does
 * nothing, the mark reads as 0 and the count stays as it was.
 */
#include "GameWindows.h"

#include "base/CCDirector.h"
#include "base/CCGLViewImpl.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

int gameWindowCount = 0;

namespace {

// The cast gives null both when no view exists yet and when the view is of another class; the
// callers turn that into 0 or null.
cocos2d::GLViewImpl* ownView() {
    return dynamic_cast<cocos2d::GLViewImpl*>(cocos2d::Director::getInstance()->getOpenGLView());
}

}  // namespace

unsigned long ownGameWindow() {
    cocos2d::GLViewImpl* view = ownView();
    return view ? view->getWindowHandle() : 0;
}

void* ownDisplay() {
    cocos2d::GLViewImpl* view = ownView();
    return view ? view->getX11Display() : nullptr;
}

void markOwnGameWindow() {
    auto* display = static_cast<Display*>(ownDisplay());
    if (display != nullptr) {
        platform::ensureWindowProcessId(display, ownGameWindow());
        platform::setCardinalProperty(display, ownGameWindow(), kGameWindowMarkProperty,
                                      kGameWindowMark);
    }
}

int ownGameWindowMark() {
    auto* display = static_cast<Display*>(ownDisplay());
    if (display == nullptr) {
        return 0;
    }
    auto mark = platform::getCardinalProperty(display, ownGameWindow(), kGameWindowMarkProperty);
    return mark ? static_cast<int32_t>(*mark) : 0;
}

int countGameWindows() {
    auto* display = static_cast<Display*>(ownDisplay());
    if (display != nullptr) {
        // The result is added, not assigned: with two marked windows a first call gives 2 and a
        // second gives 4. A fresh recount therefore needs gameWindowCount set to 0 beforehand.
        gameWindowCount += static_cast<int>(
            platform::findWindowsWithPropertyValue(display, kGameWindowMarkProperty,
                                                   kGameWindowMark)
                .size());
    }
    return gameWindowCount;
}
