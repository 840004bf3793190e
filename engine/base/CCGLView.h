#pragma once

#include <string>

#include "base/CCRef.h"
#include "base/ccTypes.h"

namespace cocos2d {

struct GLContextAttrs {
    int redBits;
    int greenBits;
    int blueBits;
    int alphaBits;
    int depthBits;
    int stencilBits;
    int multisamplingCount;
};

// A window with an OpenGL context, as the Director uses it.
class GLView : public Ref {
public:
    ~GLView() override;

    // The attributes the next window is created with (8/8/8/8, 24, 8, 0 by default).
    static void setGLContextAttrs(GLContextAttrs& glContextAttrs);
    static GLContextAttrs getGLContextAttrs();

    // Closes the window; the view stays but is no longer usable.
    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void pollEvents() = 0;
    // Waits up to the timeout for window events and handles them.
    virtual void waitEvents(double timeoutSeconds) = 0;
    virtual bool windowShouldClose() = 0;

    // The native window id (an X11 Window), 0 when there is none.
    virtual unsigned long getWindowHandle() = 0;
    // The X11 Display* the window lives on, nullptr when there is none.
    virtual void* getX11Display() { return nullptr; }

    // Top-left corner of the window's client area on the screen.
    virtual Vec2 getWindowPosition() { return Vec2(); }
    virtual void setWindowPosition(float x, float y) {}

    // The frame (design) size in pixels; the window shows it scaled by the zoom factor.
    virtual const Size& getFrameSize() const { return _screenSize; }
    virtual void setFrameSize(float width, float height);
    virtual void setFrameZoomFactor(float zoomFactor) { _frameZoomFactor = zoomFactor; }
    virtual float getFrameZoomFactor() const { return _frameZoomFactor; }

    void setViewName(const std::string& viewname) { _viewName = viewname; }
    const std::string& getViewName() const { return _viewName; }

protected:
    GLView();

    static GLContextAttrs s_glContextAttrs;

    Size _screenSize;
    float _frameZoomFactor = 1.0f;
    std::string _viewName;
};

}  // namespace cocos2d
