/*
 * Implements the engine's view on a GLFW window with an X11 handle. The create functions build the
 * window and its GL context, then register GLFW callbacks that find the view through the window's
 * user pointer and pass each event to a replaceable handler. Those callbacks run while pollEvents
 * or waitEvents is processing events, and the poll hook follows them. All of it turns on _window:
 * end() sets it to null, after which size and position calls do nothing or return zeros and
 * windowShouldClose reports true.
 */
#include "base/CCGLViewImpl.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

#include <cmath>

#include "base/CCApplication.h"
#include "base/CCLog.h"
#include "base/GlfwRuntime.h"

namespace cocos2d {

namespace {

// Valid only for windows that went through installCallbacks, which stores the view as the user
// pointer.
GLViewImpl* viewOf(GLFWwindow* window) {
    return static_cast<GLViewImpl*>(glfwGetWindowUserPointer(window));
}

// Rounds to the nearest pixel, halves away from zero: 333 at zoom 1.5 is 499.5 and gives 500,
// where a plain cast would give 499.
int scaled(float length, float zoom) {
    return static_cast<int>(std::lround(length * zoom));
}

}  // namespace

// The default handlers look the application up when the event arrives, so the view may be
// constructed before the application exists.
GLViewImpl::GLViewImpl() {
    _iconifyHandler = [](bool iconified) {
        if (Application* app = Application::getInstance()) {
            if (iconified) {
                app->onEnterBackground();
            } else {
                app->onEnterForeground();
            }
        }
    };
    _closeRequestHandler = [] {
        Application* app = Application::getInstance();
        // With no application to ask, the window may close.
        return app ? app->onWindowClose() : true;
    };
    _dropHandler = [](const std::vector<std::string>&) {};
}

GLViewImpl::~GLViewImpl() {
    end();
}

GLViewImpl* GLViewImpl::createWithRect(const std::string& viewName, Rect rect,
                                       float frameZoomFactor, bool resizable) {
    auto* view = new GLViewImpl();
    if (!view->initWithRect(viewName, rect, frameZoomFactor, resizable)) {
        // The view is not in an autorelease pool yet, so it is deleted directly; its destructor
        // copes with a window that was never created.
        delete view;
        return nullptr;
    }
    // The pool now owns the only reference: a caller that wants the view past the next drain must
    // retain it, as Director::setOpenGLView does.
    view->autorelease();
    return view;
}

GLViewImpl* GLViewImpl::create(const std::string& viewName) {
    return createWithRect(viewName, Rect(0, 0, 960, 640));
}

bool GLViewImpl::initWithRect(const std::string& viewName, Rect rect, float frameZoomFactor,
                              bool resizable) {
    if (!ensureGlfwInitialized()) {
        return false;
    }
    setViewName(viewName);
    _frameZoomFactor = frameZoomFactor > 0.0f ? frameZoomFactor : 1.0f;
    // Holds the unscaled design size, and the origin of rect is not used. A 960x640 rect at zoom
    // 0.5 opens a 480x320 window while the frame size stays 960x640.
    _screenSize = rect.size;

    const GLContextAttrs attrs = getGLContextAttrs();
    // GLFW hints persist between windows, so they are reset first and must all be set before
    // glfwCreateWindow.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_RESIZABLE, resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_RED_BITS, attrs.redBits);
    glfwWindowHint(GLFW_GREEN_BITS, attrs.greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, attrs.blueBits);
    glfwWindowHint(GLFW_ALPHA_BITS, attrs.alphaBits);
    glfwWindowHint(GLFW_DEPTH_BITS, attrs.depthBits);
    glfwWindowHint(GLFW_STENCIL_BITS, attrs.stencilBits);
    glfwWindowHint(GLFW_SAMPLES, attrs.multisamplingCount);

    _window = glfwCreateWindow(scaled(rect.size.width, _frameZoomFactor),
                               scaled(rect.size.height, _frameZoomFactor), viewName.c_str(),
                               nullptr, nullptr);
    if (!_window) {
        log("GLViewImpl: cannot create the window \"%s\"", viewName.c_str());
        return false;
    }
    // The swap interval applies to the current context, so the context is made current first.
    glfwMakeContextCurrent(_window);
    // The application loop paces the frames itself.
    glfwSwapInterval(0);
    installCallbacks();
    return true;
}

void GLViewImpl::installCallbacks() {
    // Must be set before any callback can fire. The lambdas capture nothing, because GLFW takes
    // plain function pointers, and so have no other way to reach the view.
    glfwSetWindowUserPointer(_window, this);
    glfwSetDropCallback(_window, [](GLFWwindow* window, int count, const char** paths) {
        // GLFW keeps the path array only until the callback returns, hence the copy into strings.
        std::vector<std::string> dropped(paths, paths + (count > 0 ? count : 0));
        viewOf(window)->handleDrop(dropped);
    });
    glfwSetWindowIconifyCallback(_window, [](GLFWwindow* window, int iconified) {
        viewOf(window)->handleIconify(iconified == GLFW_TRUE);
    });
    glfwSetWindowCloseCallback(_window,
                               [](GLFWwindow* window) { viewOf(window)->handleCloseRequest(); });
    glfwSetWindowFocusCallback(_window, [](GLFWwindow* window, int focused) {
        viewOf(window)->handleFocus(focused == GLFW_TRUE);
    });
}

void GLViewImpl::handleDrop(const std::vector<std::string>& paths) {
    if (_dropHandler) {
        _dropHandler(paths);
    }
}

void GLViewImpl::handleIconify(bool iconified) {
    if (_iconifyHandler) {
        _iconifyHandler(iconified);
    }
}

void GLViewImpl::handleCloseRequest() {
    bool mayClose = _closeRequestHandler ? _closeRequestHandler() : true;
    if (_window) {
        // GLFW has already set the flag; a refusal takes it back.
        glfwSetWindowShouldClose(_window, mayClose ? GLFW_TRUE : GLFW_FALSE);
    }
}

void GLViewImpl::handleFocus(bool focused) {
    if (_focusHandler) {
        _focusHandler(focused);
    }
}

// Returns the replaced handler so the caller can chain to it or restore it later. An empty handler
// makes drops go unnoticed.
GLViewImpl::DropHandler GLViewImpl::setDropHandler(DropHandler handler) {
    DropHandler previous = std::move(_dropHandler);
    _dropHandler = std::move(handler);
    return previous;
}

GLViewImpl::IconifyHandler GLViewImpl::setIconifyHandler(IconifyHandler handler) {
    IconifyHandler previous = std::move(_iconifyHandler);
    _iconifyHandler = std::move(handler);
    return previous;
}

// Installing an empty handler means every close request is granted.
GLViewImpl::CloseRequestHandler GLViewImpl::setCloseRequestHandler(CloseRequestHandler handler) {
    CloseRequestHandler previous = std::move(_closeRequestHandler);
    _closeRequestHandler = std::move(handler);
    return previous;
}

GLViewImpl::FocusHandler GLViewImpl::setFocusHandler(FocusHandler handler) {
    FocusHandler previous = std::move(_focusHandler);
    _focusHandler = std::move(handler);
    return previous;
}

// Can be called repeatedly: the null pointer turns later calls, including the destructor's, into
// no-ops.
void GLViewImpl::end() {
    if (_window) {
        glfwDestroyWindow(_window);
        _window = nullptr;
    }
}

void GLViewImpl::swapBuffers() {
    if (_window) {
        glfwSwapBuffers(_window);
    }
}

void GLViewImpl::pollEvents() {
    glfwPollEvents();
    if (_eventPollHook) {
        _eventPollHook();
    }
}

// Returns as soon as an event arrives, possibly well before the timeout. Zero or negative timeouts
// become a plain poll, since GLFW rejects negative ones.
void GLViewImpl::waitEvents(double timeoutSeconds) {
    if (timeoutSeconds > 0.0) {
        glfwWaitEventsTimeout(timeoutSeconds);
    } else {
        glfwPollEvents();
    }
    if (_eventPollHook) {
        _eventPollHook();
    }
}

void GLViewImpl::setEventPollHook(std::function<void()> hook) { _eventPollHook = std::move(hook); }

bool GLViewImpl::windowShouldClose() {
    // An ended view counts as closing, so a loop testing this stops.
    return !_window || glfwWindowShouldClose(_window) == GLFW_TRUE;
}

unsigned long GLViewImpl::getWindowHandle() {
    return _window ? static_cast<unsigned long>(glfwGetX11Window(_window)) : 0;
}

void* GLViewImpl::getX11Display() {
    return _window ? static_cast<void*>(glfwGetX11Display()) : nullptr;
}

void GLViewImpl::applyWindowSize() {
    if (_window) {
        glfwSetWindowSize(_window, scaled(_screenSize.width, _frameZoomFactor),
                          scaled(_screenSize.height, _frameZoomFactor));
    }
}

void GLViewImpl::setFrameSize(float width, float height) {
    // applyWindowSize reads _screenSize, so the base class gets the new size first.
    GLView::setFrameSize(width, height);
    applyWindowSize();
}

void GLViewImpl::setFrameZoomFactor(float zoomFactor) {
    // A zoom of zero or less leaves the current one in place, and an unchanged zoom avoids a
    // needless resize.
    if (zoomFactor <= 0.0f || zoomFactor == _frameZoomFactor) {
        return;
    }
    _frameZoomFactor = zoomFactor;
    applyWindowSize();
}

Vec2 GLViewImpl::getWindowPosition() {
    int x = 0;
    int y = 0;
    if (_window) {
        glfwGetWindowPos(_window, &x, &y);
    }
    return Vec2(static_cast<float>(x), static_cast<float>(y));
}

void GLViewImpl::setWindowPosition(float x, float y) {
    if (_window) {
        // Fractions are cut off toward zero here, not rounded as sizes are: 10.9 becomes 10.
        glfwSetWindowPos(_window, static_cast<int>(x), static_cast<int>(y));
    }
}

// Thickness of the window decoration at the left and top edges; GLFW accepts null for the edges
// not wanted.
Vec2 GLViewImpl::frameInset() {
    int left = 0;
    int top = 0;
    if (_window) {
        glfwGetWindowFrameSize(_window, &left, &top, nullptr, nullptr);
    }
    return Vec2(static_cast<float>(left), static_cast<float>(top));
}

// Inverse of setFramePosition: a client area at (105, 130) with an inset of (5, 30) gives a frame
// corner at (100, 100).
Vec2 GLViewImpl::getFramePosition() {
    Vec2 client = getWindowPosition();
    Vec2 inset = frameInset();
    return Vec2(client.x - inset.x, client.y - inset.y);
}

void GLViewImpl::setFramePosition(float x, float y) {
    // GLFW places the client area (its windows have static gravity): the frame's corner lands
    // at (x, y) when the client area goes that far inside it.
    Vec2 inset = frameInset();
    setWindowPosition(x + inset.x, y + inset.y);
}

// The window's present size as GLFW reports it, with zoom included, unlike getFrameSize.
Size GLViewImpl::getWindowSize() {
    int width = 0;
    int height = 0;
    if (_window) {
        glfwGetWindowSize(_window, &width, &height);
    }
    return Size(static_cast<float>(width), static_cast<float>(height));
}

void GLViewImpl::setWindowTitle(const std::string& title) {
    if (_window) {
        glfwSetWindowTitle(_window, title.c_str());
    }
}

}  // namespace cocos2d
