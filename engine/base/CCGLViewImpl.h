#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/CCGLView.h"

struct GLFWwindow;

namespace cocos2d {

// GLView over a GLFW 3 window on X11.
//
// The window's notifications go through replaceable handlers. Each setter returns the handler it
// replaces, so a caller can chain onto it (call the previous one from its own). The built-in
// handlers: iconify calls Application::onEnterBackground / onEnterForeground; a close request
// asks Application::onWindowClose and keeps the window open when that returns false; drop and
// focus do nothing.
class GLViewImpl : public GLView {
public:
    using DropHandler = std::function<void(const std::vector<std::string>& paths)>;
    using IconifyHandler = std::function<void(bool iconified)>;
    using FocusHandler = std::function<void(bool focused)>;
    // Returns whether the window may close.
    using CloseRequestHandler = std::function<bool()>;

    // An autoreleased view with a new window of rect's size (times the zoom factor), or nullptr
    // when GLFW has no display or the window cannot be made.
    static GLViewImpl* createWithRect(const std::string& viewName, Rect rect,
                                      float frameZoomFactor = 1.0f, bool resizable = false);
    static GLViewImpl* create(const std::string& viewName);

    void end() override;
    bool isOpenGLReady() override { return _window != nullptr; }
    void swapBuffers() override;
    void pollEvents() override;
    void waitEvents(double timeoutSeconds) override;
    bool windowShouldClose() override;

    unsigned long getWindowHandle() override;
    void* getX11Display() override;
    GLFWwindow* getWindow() const { return _window; }

    void setFrameSize(float width, float height) override;
    void setFrameZoomFactor(float zoomFactor) override;

    // The client area's top-left corner on the screen.
    Vec2 getWindowPosition() override;
    void setWindowPosition(float x, float y) override;
    // The top-left corner of the window's outer frame: the window manager's decorations
    // (_NET_FRAME_EXTENTS) around the client area; the client area's corner without a manager.
    Vec2 getFramePosition();
    void setFramePosition(float x, float y);
    // Size of the window's client area in screen pixels.
    Size getWindowSize();
    void setWindowTitle(const std::string& title);

    DropHandler setDropHandler(DropHandler handler);
    IconifyHandler setIconifyHandler(IconifyHandler handler);
    CloseRequestHandler setCloseRequestHandler(CloseRequestHandler handler);
    FocusHandler setFocusHandler(FocusHandler handler);
    // Runs after every pass over the window's events, so the shell can read event sources of
    // its own (messages that other programs send to the window) at the same pace.
    void setEventPollHook(std::function<void()> hook);

    // What the GLFW callbacks run (public so tests can drive them without a window manager).
    void handleDrop(const std::vector<std::string>& paths);
    void handleIconify(bool iconified);
    void handleCloseRequest();
    void handleFocus(bool focused);

    ~GLViewImpl() override;

protected:
    GLViewImpl();
    bool initWithRect(const std::string& viewName, Rect rect, float frameZoomFactor,
                      bool resizable);
    void applyWindowSize();
    void installCallbacks();
    // How far the client area lies inside the outer frame (left and top decorations).
    Vec2 frameInset();

    GLFWwindow* _window = nullptr;
    DropHandler _dropHandler;
    IconifyHandler _iconifyHandler;
    CloseRequestHandler _closeRequestHandler;
    FocusHandler _focusHandler;
    std::function<void()> _eventPollHook;
};

}  // namespace cocos2d
