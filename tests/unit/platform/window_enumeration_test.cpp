// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "XTestDisplay.h"
#include "platform/WindowEnumeration.h"
#include "platform/WindowProperty.h"

namespace {

constexpr uint32_t kMark = 66666;

bool contains(const std::vector<platform::WindowId>& windows, Window window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

class WindowEnumerationTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_DISPLAY(_x); }

    // By default unmapped windows count too; callers compare exact numbers, so a window found
    // twice would show.
    size_t countMarked(Display* display,
                       platform::Visibility visibility = platform::Visibility::Any) {
        return platform::findWindowsWithPropertyValue(display, _mark.c_str(), kMark, visibility)
            .size();
    }

    XTestDisplay _x;
    // The search covers windows of other connections to the display, so the exact counts hold only
    // while no test running alongside uses the same property name.
    std::string _mark = uniquePropertyName("th_mark");
};

TEST_F(WindowEnumerationTest, CountsMarkedWindowsOfSeveralConnections) {
    XTestDisplay first;
    // `first` appears twice and `second` once, which makes the three marked windows expected
    // below.
    XTestDisplay second;
    // Each connection marks its own windows, as each game process marks its window.
    for (XTestDisplay* owner : {&first, &first, &second}) {
        ASSERT_TRUE(platform::setCardinalProperty(owner->get(), owner->createWindow(),
                                                  _mark.c_str(), kMark));
    }
    // Carries the property with the value 1, so it must stay out of the kMark count and be the
    // sole result of the search for 1.
    Window markedOne = second.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(second.get(), markedOne, _mark.c_str(), 1));
    second.createWindow();  // unmarked

    // Asked through a third connection that created none of these windows.
    EXPECT_EQ(countMarked(_x.get()), 3u);
    std::vector<platform::WindowId> ones =
        platform::findWindowsWithPropertyValue(_x.get(), _mark.c_str(), 1);
    EXPECT_EQ(ones, std::vector<platform::WindowId>{markedOne});
}

TEST_F(WindowEnumerationTest, NoWindowCarriesANeverCreatedProperty) {
    // Gives the search a window to look at, so the zero comes from the missing property and not
    // from an empty display.
    _x.createWindow();
    EXPECT_EQ(countMarked(_x.get()), 0u);
}

TEST_F(WindowEnumerationTest, ClientInsideAFrameCountsInsteadOfTheFrame) {
    Window frame = _x.createWindow();
    // A child of the frame, as a reparenting window manager would arrange it. The first argument
    // maps the window, the second names its parent.
    Window client = _x.createWindow(true, frame);
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), client, _mark.c_str(), kMark));

    // Passing the property name lets a child that carries it stand for its frame, without any
    // WM_STATE.
    std::vector<platform::WindowId> topLevel = platform::topLevelWindows(_x.get(), _mark.c_str());
    EXPECT_TRUE(contains(topLevel, client));
    EXPECT_FALSE(contains(topLevel, frame));
    EXPECT_EQ(countMarked(_x.get()), 1u);
}

TEST_F(WindowEnumerationTest, ClientWithWmStateInsideAFrameIsTheTopLevelWindow) {
    Window frame = _x.createWindow();
    // Created before the client and without WM_STATE, so taking simply the first child would give
    // the wrong window.
    Window decoration = _x.createWindow(true, frame);
    Window client = _x.createWindow(true, frame);
    Atom wmState = XInternAtom(_x.get(), "WM_STATE", False);
    // A window manager puts WM_STATE on the client window. The test writes it by hand, as longs
    // because the format is 32.
    long state[2] = {NormalState, 0};
    XChangeProperty(_x.get(), client, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(_x.get(), False);

    // No property name is given, so WM_STATE alone has to pick the client out of the two children.
    std::vector<platform::WindowId> topLevel = platform::topLevelWindows(_x.get());
    EXPECT_TRUE(contains(topLevel, client));
    EXPECT_FALSE(contains(topLevel, frame));
    EXPECT_FALSE(contains(topLevel, decoration));
}

TEST_F(WindowEnumerationTest, TheClientIsFoundAtAnyDepthBelowItsFrame) {
    // kwin: frame, wrapper, client; icewm: frame, container, client. Decorations beside the
    // client, and a root child without any client, as openbox's own windows.
    Atom wmState = XInternAtom(_x.get(), "WM_STATE", False);
    long state[2] = {NormalState, 0};
    Window frame = _x.createWindow();
    _x.createWindow(true, frame);  // a title bar
    Window wrapper = _x.createWindow(true, frame);
    Window client = _x.createWindow(true, wrapper);
    _x.createWindow(true, client);  // a child window of the program's own
    XChangeProperty(_x.get(), client, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), client, _mark.c_str(), kMark));
    Window bare = _x.createWindow();
    _x.createWindow(true, bare);

    std::vector<platform::WindowId> topLevel = platform::topLevelWindows(_x.get());
    EXPECT_TRUE(contains(topLevel, client));
    EXPECT_FALSE(contains(topLevel, frame));
    EXPECT_FALSE(contains(topLevel, wrapper));
    EXPECT_TRUE(contains(topLevel, bare));  // a window without a client counts as itself
    EXPECT_EQ(countMarked(_x.get()), 1u);
}

TEST_F(WindowEnumerationTest, VisibleOnlyKeepsShownAndMinimisedWindowsAndLeavesOutHiddenOnes) {
    // What a window manager leaves on its clients: minimised ones are unmapped (with their
    // frame) and keep IconicState, shaded ones and those on another workspace may be unmapped
    // in NormalState (mutter, xfwm4); withdrawn ones lose WM_STATE or keep WithdrawnState.
    struct Case {
        const char* name;
        bool mapped;
        bool inHiddenFrame;
        std::optional<long> wmState;
        bool visible;
    };
    const Case cases[] = {
        {"shown", true, false, std::nullopt, true},
        {"shown by a manager", true, false, NormalState, true},
        {"never shown", false, false, std::nullopt, false},
        {"minimised", false, false, IconicState, true},
        {"minimised inside its hidden frame", true, true, IconicState, true},
        {"withdrawn, state kept", false, false, WithdrawnState, false},
        {"shaded or on another workspace", false, false, NormalState, true},
        {"shaded inside its frame", true, true, NormalState, true},
        {"client of a hidden frame", true, true, std::nullopt, false},
    };
    std::vector<platform::WindowId> expected;
    for (const Case& c : cases) {
        Window parent = c.inHiddenFrame ? _x.createWindow(false) : 0;
        Window window = _x.createWindow(c.mapped, parent);
        if (c.wmState) {
            Atom wmState = XInternAtom(_x.get(), "WM_STATE", False);
            long state[2] = {*c.wmState, 0};
            XChangeProperty(_x.get(), window, wmState, wmState, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(state), 2);
            XSync(_x.get(), False);
        }
        ASSERT_TRUE(platform::setCardinalProperty(_x.get(), window, _mark.c_str(), kMark));
        EXPECT_EQ(platform::isWindowVisible(_x.get(), window), c.visible) << c.name;
        EXPECT_EQ(platform::isWindowViewable(_x.get(), window), c.mapped && !c.inHiddenFrame)
            << c.name;
        if (c.visible) {
            expected.push_back(window);
        }
    }
    EXPECT_EQ(countMarked(_x.get()), std::size(cases));
    EXPECT_EQ(platform::findWindowsWithPropertyValue(_x.get(), _mark.c_str(), kMark,
                                                     platform::Visibility::VisibleOnly),
              expected);
}

TEST_F(WindowEnumerationTest, PredicateSelectsNonZeroValues) {
    Window zero = _x.createWindow();
    Window seven = _x.createWindow();
    // The property exists here with the value 0, so it is the predicate that rejects this window,
    // not a missing property.
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), zero, _mark.c_str(), 0));
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), seven, _mark.c_str(), 7));
    EXPECT_EQ(platform::findWindowsByProperty(_x.get(), _mark.c_str(),
                                              [](uint32_t value) { return value != 0; }),
              std::vector<platform::WindowId>{seven});
}

TEST_F(WindowEnumerationTest, DestroyedWindowIsNoLongerListedAndNotViewable) {
    Window window = _x.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), window, _mark.c_str(), kMark));
    _x.destroyWindow(window);
    EXPECT_EQ(countMarked(_x.get()), 0u);
    EXPECT_FALSE(platform::isWindowViewable(_x.get(), window));
    EXPECT_FALSE(platform::isWindowVisible(_x.get(), window));
    EXPECT_FALSE(contains(platform::topLevelWindows(_x.get()), window));
}

TEST_F(WindowEnumerationTest, ProcessIdIsSetOnceAndReadBack) {
    Window window = _x.createWindow();
    // The result is empty while the property is missing, so an unset id cannot be confused with a
    // number.
    EXPECT_FALSE(platform::windowProcessId(_x.get(), window));
    ASSERT_TRUE(platform::ensureWindowProcessId(_x.get(), window));
    EXPECT_EQ(platform::windowProcessId(_x.get(), window), getpid());

    Window foreign = _x.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), foreign, "_NET_WM_PID", 4242));
    // Success here means that an id is present, not that it was written: the 4242 set before must
    // survive.
    ASSERT_TRUE(platform::ensureWindowProcessId(_x.get(), foreign));
    EXPECT_EQ(platform::windowProcessId(_x.get(), foreign), 4242);
}

}  // namespace
