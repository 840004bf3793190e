/*
 * Tests a GLFW window on a real X display from two sides: the fixture drives the view object,
 * while a second X connection sends what a window manager or a drag source would send. The view
 * reacts to such input only when its events are pumped, so these tests wait on a condition with a
 * time limit instead of checking at once. A recording application keeps the hooks in call order,
 * and the event tests compare that list. The later fixture runs the whole application loop: its
 * launch hook creates the window, and a per-frame callback counts frames and can end the run.
 */
#include <gtest/gtest.h>
// After gtest: Xlib's macros None and Bool would break its headers.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/CCApplication.h"
#include "base/CCAutoreleasePool.h"
#include "base/CCDirector.h"
#include "base/CCGLViewImpl.h"
#include "base/CCScheduler.h"
#include "XdndSource.h"

using cocos2d::Application;
using cocos2d::Director;
using cocos2d::GLContextAttrs;
using cocos2d::GLView;
using cocos2d::GLViewImpl;
using cocos2d::Rect;

namespace {

// Appends a word to hooks for each window event, so a test can check both which hooks ran and in
// what order. The answer to a close request is taken from allowClose at the moment of the call, so
// a test may change it between two requests.
class HookApp : public Application {
public:
    // An unset launch counts as a successful start; calling an empty std::function would throw
    // instead.
    bool onLaunch() override { return launch ? launch() : true; }
    void onEnterBackground() override { hooks.push_back("background"); }
    void onEnterForeground() override { hooks.push_back("foreground"); }
    bool onWindowClose() override {
        hooks.push_back("close");
        return allowClose;
    }

    std::function<bool()> launch;
    bool allowClose = true;
    std::vector<std::string> hooks;
};

// Another X client of the same display, as a window manager or another program would be.
class XClient {
public:
    // A null name makes Xlib use $DISPLAY. The result is null when no server answers, so the
    // fixtures check display() in SetUp before a test uses the connection.
    XClient() : _display(XOpenDisplay(nullptr)) {}
    ~XClient() {
        if (_display) {
            XCloseDisplay(_display);
        }
    }
    Display* display() const { return _display; }

    // What a window manager sends when the user closes the window.
    void requestClose(unsigned long window) {
        // Zeroed first, so the data fields that are not set below go out as 0.
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(_display, "WM_PROTOCOLS", False);
        // Format 32 means that the payload is read from data.l, whose elements are longs even
        // where a long has 64 bits.
        event.xclient.format = 32;
        event.xclient.data.l[0] =
            static_cast<long>(XInternAtom(_display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask the server delivers the event to the client that created the
        // window, which is the view's own connection.
        XSendEvent(_display, window, False, NoEventMask, &event);
        // Xlib buffers its output. Without the flush the request could stay in this connection
        // while the test pumps the other one.
        XFlush(_display);
    }

    // What a window manager does when it iconifies (IconicState 3) or restores (NormalState 1).
    void setWmState(unsigned long window, long state) {
        Atom wmState = XInternAtom(_display, "WM_STATE", False);
        // Xlib takes format-32 property data as an array of long, not of 32-bit integers. The
        // second element is the icon window, and 0 stands for none.
        long data[2] = {state, 0};
        XChangeProperty(_display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(data), 2);
        XFlush(_display);
    }

    bool windowExists(unsigned long window) {
        // Brings in the replies and errors of earlier requests first, so that they still reach the
        // previous handler and are not swallowed by the one set below.
        XSync(_display, False);
        // Asking about a destroyed window raises an X error, and Xlib's default handler would end
        // the process. The handler applies to the whole process, not just to this connection, so
        // it is put back before returning.
        auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XWindowAttributes attributes;
        Status status = XGetWindowAttributes(_display, window, &attributes);
        // Makes sure that an error from the query has arrived while the silent handler is still in
        // place.
        XSync(_display, False);
        XSetErrorHandler(previous);
        return status != 0;
    }

private:
    Display* _display;
};

// Pumps the view's events (and runs alongside(), if any) until done() or two seconds have passed.
bool pumpUntil(GLViewImpl* view, const std::function<bool()>& done,
               const std::function<void()>& alongside = nullptr) {
    // The steady clock keeps the limit at two seconds even if the system time is changed
    // meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // done() is tested before the first wait, so a condition that already holds returns true
    // without pumping an event.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // The short timeout brings the loop back to alongside() and done() even when no event
        // arrives.
        view->waitEvents(0.01);
        if (alongside) {
            alongside();
        }
    }
    return true;
}

// Gives each test a fresh 320 x 200 view, a recording application and a separate X connection.
// When an assertion in SetUp fails, gtest skips the test body but still calls TearDown, which is
// why TearDown checks _view for null.
class GLViewImplTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(_xclient.display(), nullptr) << "needs an X server in $DISPLAY";
        _view = GLViewImpl::createWithRect(" - simulator", Rect(0, 0, 320, 200));
        ASSERT_NE(_view, nullptr);
        // The fixture takes its own reference, so the view outlives a drain of the autorelease
        // pool during the test.
        _view->retain();
    }
    void TearDown() override {
        if (_view) {
            _view->release();
        }
        // Drops the pool's references now rather than at some later frame, so that the view does
        // not linger into the next test.
        cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    }

    XClient _xclient;
    HookApp _app;
    GLViewImpl* _view = nullptr;
};

}  // namespace

TEST_F(GLViewImplTest, WindowIsAnX11WindowOfTheFrameSize) {
    unsigned long handle = _view->getWindowHandle();
    ASSERT_NE(handle, 0ul);
    EXPECT_NE(_view->getX11Display(), nullptr);
    XWindowAttributes attributes;
    // Asked over the second connection, so the size is the one the server knows and not the view's
    // own record of it.
    ASSERT_NE(XGetWindowAttributes(_xclient.display(), handle, &attributes), 0);
    EXPECT_EQ(attributes.width, 320);
    EXPECT_EQ(attributes.height, 200);
    EXPECT_EQ(_view->getFrameSize().width, 320.0f);
    EXPECT_EQ(_view->getViewName(), " - simulator");
    EXPECT_EQ(glfwGetWindowAttrib(_view->getWindow(), GLFW_RESIZABLE), GLFW_FALSE);
    // Other programs find the window's process through _NET_WM_PID.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most one 32-bit item from offset 0 without deleting the property. If it were
    // missing, the call would still succeed with a count of 0, hence the separate check of count.
    ASSERT_EQ(XGetWindowProperty(_xclient.display(), handle,
                                 XInternAtom(_xclient.display(), "_NET_WM_PID", False), 0, 1, False,
                                 XA_CARDINAL, &type, &format, &count, &after, &data),
              Success);
    ASSERT_EQ(count, 1ul);
    // Xlib hands format-32 items back as longs, so the value is read as a long and then narrowed.
    EXPECT_EQ(static_cast<pid_t>(*reinterpret_cast<long*>(data)), getpid());
    // Xlib allocated the buffer, and the caller has to free it.
    XFree(data);
}

TEST_F(GLViewImplTest, ContextHasTheRequestedBits) {
    GLContextAttrs attrs = GLView::getGLContextAttrs();
    EXPECT_EQ(attrs.redBits, 8);
    EXPECT_EQ(attrs.depthBits, 24);
    EXPECT_EQ(attrs.stencilBits, 8);
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
    // These queries need a current context on this thread; the test relies on the creation of the
    // view having made it current.
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    EXPECT_EQ(red, 8);
    EXPECT_EQ(green, 8);
    EXPECT_EQ(blue, 8);
    EXPECT_EQ(alpha, 8);
    // Only a lower bound, as a driver may choose a deeper buffer than the one requested.
    EXPECT_GE(depth, 24);
    EXPECT_EQ(stencil, 8);
}

TEST_F(GLViewImplTest, ZoomFactorScalesTheWindow) {
    _view->setFrameZoomFactor(1.5f);
    EXPECT_EQ(_view->getFrameZoomFactor(), 1.5f);
    XSync(_xclient.display(), False);
    // 320 x 1.5 = 480 and 200 x 1.5 = 300. The resize goes through the X server, so the width is
    // polled, and the height is read once the width has arrived.
    EXPECT_TRUE(pumpUntil(_view, [&] { return _view->getWindowSize().width == 480.0f; }));
    EXPECT_EQ(_view->getWindowSize().height, 300.0f);
    // The frame size stays in unzoomed units, so it is still 320.
    EXPECT_EQ(_view->getFrameSize().width, 320.0f);
}

TEST_F(GLViewImplTest, WindowMovesToThePositionAsked) {
    _view->setWindowPosition(100, 50);
    // Waits for x alone; y belongs to the same move and is checked afterwards.
    EXPECT_TRUE(pumpUntil(_view, [&] { return _view->getWindowPosition().x == 100.0f; }));
    EXPECT_EQ(_view->getWindowPosition().y, 50.0f);
}

TEST_F(GLViewImplTest, CloseRequestKeepsTheWindowWhenTheAppSaysNo) {
    _app.allowClose = false;
    _xclient.requestClose(_view->getWindowHandle());
    // Waits for the hook and not for the close flag, because a refusal leaves the flag false and
    // gives nothing else to wait for.
    ASSERT_TRUE(pumpUntil(_view, [&] { return !_app.hooks.empty(); }));
    EXPECT_EQ(_app.hooks, (std::vector<std::string>{"close"}));
    EXPECT_FALSE(_view->windowShouldClose());

    _app.allowClose = true;
    _xclient.requestClose(_view->getWindowHandle());
    // The entry of the refused request is still in the list, so the second request shows as size
    // 2.
    ASSERT_TRUE(pumpUntil(_view, [&] { return _app.hooks.size() == 2; }));
    EXPECT_TRUE(_view->windowShouldClose());
}

TEST_F(GLViewImplTest, IconifyAndRestoreCallTheBackgroundAndForegroundHooks) {
    _xclient.setWmState(_view->getWindowHandle(), 3);
    // The first change must be handled before the second is made. Otherwise the view could find
    // the restored state already in the property and miss the iconified one.
    ASSERT_TRUE(pumpUntil(_view, [&] { return _app.hooks.size() == 1; }));
    _xclient.setWmState(_view->getWindowHandle(), 1);
    ASSERT_TRUE(pumpUntil(_view, [&] { return _app.hooks.size() == 2; }));
    EXPECT_EQ(_app.hooks, (std::vector<std::string>{"background", "foreground"}));
}

TEST_F(GLViewImplTest, DroppedFilesReachTheDropHandlerAsUtf8Paths) {
    std::vector<std::string> dropped;
    _view->setDropHandler([&](const std::vector<std::string>& paths) { dropped = paths; });
    testsupport::XdndSource source(_xclient.display());
    // The list holds one URI per line, ended by CR LF. The scheme is removed and the escapes are
    // decoded to bytes: %C3%A4 becomes c3 a4, which is "ä" in UTF-8, and %20 becomes a space.
    source.drop(_view->getWindowHandle(),
                "file:///tmp/%C3%A4%20b.png\r\nfile:///tmp/second.txt\r\n");
    // A drop is an exchange between two X clients, and both live on this thread. The source must
    // therefore be serviced between the pumps, or each side would wait for the other.
    ASSERT_TRUE(pumpUntil(
        _view, [&] { return !dropped.empty(); }, [&] { source.service(); }));
    EXPECT_EQ(dropped, (std::vector<std::string>{"/tmp/\xc3\xa4 b.png", "/tmp/second.txt"}));
}

TEST_F(GLViewImplTest, ShellHandlersChainOntoTheBuiltInOnes) {
    std::vector<std::string> seen;
    GLViewImpl::CloseRequestHandler previousClose;
    // The setter returns the handler it replaces. The variable is declared first and captured by
    // reference because it is filled only after the lambda has been built; a copy would hold an
    // empty function.
    previousClose = _view->setCloseRequestHandler([&] {
        seen.push_back("shell close");
        return previousClose();
    });
    GLViewImpl::IconifyHandler previousIconify;
    previousIconify = _view->setIconifyHandler([&](bool iconified) {
        seen.push_back(iconified ? "shell iconify" : "shell restore");
        previousIconify(iconified);
    });
    // The drop handler is replaced without chaining, so only the shell's entry is expected for a
    // drop.
    _view->setDropHandler([&](const std::vector<std::string>& paths) {
        seen.push_back("drop " + paths.at(0) + " of " + std::to_string(paths.size()));
    });

    _app.allowClose = false;
    _xclient.requestClose(_view->getWindowHandle());
    ASSERT_TRUE(pumpUntil(_view, [&] { return !_app.hooks.empty(); }));
    EXPECT_FALSE(_view->windowShouldClose());
    // Called directly and not through X events, so the results are there at once and need no
    // pumping.
    _view->handleIconify(true);
    _view->handleIconify(false);
    _view->handleDrop({"/tmp/\xc3\xa4.png", "/tmp/second"});
    EXPECT_EQ(seen, (std::vector<std::string>{"shell close", "shell iconify", "shell restore",
                                              "drop /tmp/\xc3\xa4.png of 2"}));
    // These entries come from the built-in handlers, so they show that the close and iconify
    // chains were followed to the end.
    EXPECT_EQ(_app.hooks, (std::vector<std::string>{"close", "background", "foreground"}));
}

TEST_F(GLViewImplTest, ClipboardHoldsTheCopiedText) {
    EXPECT_TRUE(_app.copyToClipboard("table 7 \xe2\x99\xa0"));
    // The string belongs to GLFW and must not be freed here. The last three bytes of the text are
    // one UTF-8 character, so the comparison also covers text beyond ASCII.
    const char* text = glfwGetClipboardString(nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "table 7 \xe2\x99\xa0");
}

TEST_F(GLViewImplTest, EndDestroysTheWindow) {
    // Saved beforehand, since the view reports 0 after end() and the server could no longer be
    // asked about the old window.
    unsigned long handle = _view->getWindowHandle();
    EXPECT_TRUE(_view->isOpenGLReady());
    // The fixture still holds a reference, so the object can be queried after its window is gone.
    _view->end();
    EXPECT_FALSE(_view->isOpenGLReady());
    EXPECT_TRUE(_view->windowShouldClose());
    EXPECT_EQ(_view->getWindowHandle(), 0ul);
    EXPECT_FALSE(_xclient.windowExists(handle));
}

namespace {

// The application loop over a real window: the launch hook hands the window to the Director.
class WindowLoopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(_xclient.display(), nullptr); }

    // Launch hook: a window on the Director, frames counted, a safety end after five seconds.
    void launchWithWindow(std::function<void(GLViewImpl*)> afterCreate) {
        // Only stored here; it runs inside _app.run(). afterCreate is captured by copy because the
        // parameter is gone by then.
        _app.launch = [this, afterCreate] {
            GLViewImpl* view = GLViewImpl::createWithRect("loop", Rect(0, 0, 160, 120));
            if (!view) {
                return false;
            }
            // Kept for the checks after the run, when the view can no longer be asked.
            _handle = view->getWindowHandle();
            Director* director = Director::getInstance();
            director->setOpenGLView(view);
            director->setAnimationInterval(1.0f / 120);
            _started = std::chrono::steady_clock::now();
            director->getScheduler()->schedulePerFrame(
                [this](float) {
                    // Counted before _onFrame runs, so _onFrame sees 1 in the first frame.
                    ++_frames;
                    if (_onFrame) {
                        _onFrame();
                    }
                    // Ends a run that would otherwise hang. run() returns in this case too, so the
                    // tests check _timedOut to tell it from the expected end.
                    if (std::chrono::steady_clock::now() - _started > std::chrono::seconds(5)) {
                        _timedOut = true;
                        Director::getInstance()->end();
                    }
                },
                this, 0, false);
            // Runs before the first frame, so a close request sent here is already on its way when
            // the loop starts.
            afterCreate(view);
            return true;
        };
    }
    // The Director is shared by the tests and its scheduler holds a callback on this fixture. Left
    // in place, it could be called after the fixture is destroyed.
    void TearDown() override { Director::getInstance()->getScheduler()->unscheduleUpdate(this); }

    XClient _xclient;
    HookApp _app;
    unsigned long _handle = 0;
    int _frames = 0;
    bool _timedOut = false;
    std::function<void()> _onFrame;
    std::chrono::steady_clock::time_point _started;
};

}  // namespace

TEST_F(WindowLoopTest, DirectorEndClosesTheWindowAndEndsTheRun) {
    launchWithWindow([](GLViewImpl*) {});
    _onFrame = [this] {
        // The count must still be 5 after the run, which shows that no further scheduler update
        // follows the frame that calls end().
        if (_frames == 5) {
            Director::getInstance()->end();
        }
    };
    EXPECT_EQ(_app.run(), 0);
    EXPECT_FALSE(_timedOut);
    EXPECT_EQ(_frames, 5);
    EXPECT_EQ(Director::getInstance()->getOpenGLView(), nullptr);
    EXPECT_FALSE(_xclient.windowExists(_handle));
}

TEST_F(WindowLoopTest, AcceptedCloseRequestEndsTheRun) {
    // No _onFrame is set, so apart from the safety limit only the accepted request can end this
    // run.
    launchWithWindow([this](GLViewImpl* view) { _xclient.requestClose(view->getWindowHandle()); });
    EXPECT_EQ(_app.run(), 0);
    EXPECT_FALSE(_timedOut);
    EXPECT_EQ(_app.hooks, (std::vector<std::string>{"close"}));
    EXPECT_FALSE(_xclient.windowExists(_handle));
}

TEST_F(WindowLoopTest, RefusedCloseRequestKeepsTheLoopRunning) {
    _app.allowClose = false;
    launchWithWindow([this](GLViewImpl* view) { _xclient.requestClose(view->getWindowHandle()); });
    // -1 means that the hook has not been seen yet. If it is first seen in frame 3, the run ends
    // in frame 13, which proves that ten more frames ran after the refusal.
    int framesAtClose = -1;
    _onFrame = [&] {
        if (framesAtClose < 0 && !_app.hooks.empty()) {
            framesAtClose = _frames;
        }
        if (framesAtClose >= 0 && _frames == framesAtClose + 10) {
            Director::getInstance()->end();
        }
    };
    EXPECT_EQ(_app.run(), 0);
    EXPECT_FALSE(_timedOut);
    EXPECT_EQ(_app.hooks, (std::vector<std::string>{"close"}));
    EXPECT_GE(framesAtClose, 0);
}
