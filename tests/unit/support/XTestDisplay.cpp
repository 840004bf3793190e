/*
 * Manages a test's own X windows and reports X errors as test failures. The first XTestDisplay
 * installs an error handler for the whole process; ExpectErrors silences it on its thread while
 * windows may vanish under the caller. Because Xlib buffers requests and errors arrive later, the
 * code calls XSync where an error must be tied to the right scope or a change must have reached
 * the server.
 */
#include "XTestDisplay.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/WindowEnumeration.h"

namespace {

// Where a test itself touches windows that others may destroy at any moment, errors are
// expected; anywhere else an X error is a fault of the code under test, reported as a failure
// instead of Xlib's default of ending the process.
thread_local bool errorsExpected = false;

int reportError(Display* display, XErrorEvent* event) {
    if (!errorsExpected) {
        char text[256];
        XGetErrorText(display, event->error_code, text, sizeof text);
        ADD_FAILURE() << "unexpected X error: " << text << " (request " << int(event->request_code)
                      << ")";
    }
    return 0;
}

// The first XSync brings in errors of earlier requests while they still count as failures; the
// last one brings in errors of this scope before the flag is cleared. Without them an error could
// be judged by the wrong rule.
struct ExpectErrors {
    explicit ExpectErrors(Display* display) : display(display) {
        XSync(display, False);
        errorsExpected = true;
    }
    ~ExpectErrors() {
        XSync(display, False);
        errorsExpected = false;
    }
    Display* display;
};

}  // namespace

XTestDisplay::XTestDisplay() : _display(XOpenDisplay(nullptr)) {
    // A static initializer runs once, so later connections don't install the handler again.
    static const bool installed = (XSetErrorHandler(&reportError), true);
    (void)installed;
}

XTestDisplay::~XTestDisplay() {
    if (_display == nullptr) {
        return;
    }
    {
        // The inner block ends this scope, and its final XSync, before the connection is closed.
        ExpectErrors expected(_display);  // a test may have had its windows destroyed already
        for (Window window : _windows) {
            XDestroyWindow(_display, window);
        }
    }
    XCloseDisplay(_display);
}

Window XTestDisplay::createWindow(bool mapped, Window parent) {
    Window window = XCreateSimpleWindow(
        _display, parent != 0 ? parent : DefaultRootWindow(_display), 0, 0, 64, 48, 0, 0, 0);
    if (mapped) {
        XMapWindow(_display, window);
    }
    // Once this returns the server has handled the creation, so other connections can find the
    // window.
    XSync(_display, False);
    _windows.push_back(window);
    return window;
}

void XTestDisplay::destroyWindow(Window window) {
    XDestroyWindow(_display, window);
    XSync(_display, False);
    // Forgotten here so that the destructor doesn't destroy it a second time.
    _windows.erase(std::remove(_windows.begin(), _windows.end(), window), _windows.end());
}

std::string uniquePropertyName(const char* base) {
    static std::atomic<int> counter{0};
    // The pid separates processes and the counter separates calls: "mark" in process 1234 gives
    // "mark_1234_1", then "mark_1234_2".
    return std::string(base) + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<Window> windowsNamed(Display* display, const std::string& title) {
    std::vector<Window> found;
    // A listed window can be destroyed by its owner before its name is fetched; that is no failure
    // here.
    ExpectErrors expected(display);
    for (platform::WindowId window : platform::topLevelWindows(display)) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) != 0 && name != nullptr) {
            if (title == name) {
                found.push_back(window);
            }
            XFree(name);
        }
    }
    return found;
}

Window higherInStacking(Display* display, Window a, Window b) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    Window higher = 0;
    for (unsigned int i = 0; i < count; ++i) {  // bottom first
        if (children[i] == a || children[i] == b) {
            // The last match wins, because later entries lie higher: for the order b, x, a the
            // result is a.
            higher = children[i];
        }
    }
    XFree(children);
    return higher;
}
