// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>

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
    void SetUp() override { SKIP_WITHOUT_DISPLAY(x); }

    size_t countMarked(Display* display,
                       platform::Visibility visibility = platform::Visibility::Any) {
        return platform::findWindowsWithPropertyValue(display, mark.c_str(), kMark, visibility)
            .size();
    }

    XTestDisplay x;
    std::string mark = uniquePropertyName("th_mark");
};

TEST_F(WindowEnumerationTest, CountsMarkedWindowsOfSeveralConnections) {
    XTestDisplay first;
    XTestDisplay second;
    // Each connection marks its own windows, as each game process marks its window.
    for (XTestDisplay* owner : {&first, &first, &second}) {
        ASSERT_TRUE(platform::setCardinalProperty(owner->get(), owner->createWindow(), mark.c_str(),
                                                  kMark));
    }
    Window markedOne = second.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(second.get(), markedOne, mark.c_str(), 1));
    second.createWindow();  // unmarked

    EXPECT_EQ(countMarked(x.get()), 3u);
    std::vector<platform::WindowId> ones =
        platform::findWindowsWithPropertyValue(x.get(), mark.c_str(), 1);
    EXPECT_EQ(ones, std::vector<platform::WindowId>{markedOne});
}

TEST_F(WindowEnumerationTest, NoWindowCarriesANeverCreatedProperty) {
    x.createWindow();
    EXPECT_EQ(countMarked(x.get()), 0u);
}

TEST_F(WindowEnumerationTest, ClientInsideAFrameCountsInsteadOfTheFrame) {
    Window frame = x.createWindow();
    Window client = x.createWindow(true, frame);
    ASSERT_TRUE(platform::setCardinalProperty(x.get(), client, mark.c_str(), kMark));

    std::vector<platform::WindowId> topLevel = platform::topLevelWindows(x.get(), mark.c_str());
    EXPECT_TRUE(contains(topLevel, client));
    EXPECT_FALSE(contains(topLevel, frame));
    EXPECT_EQ(countMarked(x.get()), 1u);
}

TEST_F(WindowEnumerationTest, ClientWithWmStateInsideAFrameIsTheTopLevelWindow) {
    Window frame = x.createWindow();
    Window decoration = x.createWindow(true, frame);
    Window client = x.createWindow(true, frame);
    Atom wmState = XInternAtom(x.get(), "WM_STATE", False);
    long state[2] = {NormalState, 0};
    XChangeProperty(x.get(), client, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(state), 2);
    XSync(x.get(), False);

    std::vector<platform::WindowId> topLevel = platform::topLevelWindows(x.get());
    EXPECT_TRUE(contains(topLevel, client));
    EXPECT_FALSE(contains(topLevel, frame));
    EXPECT_FALSE(contains(topLevel, decoration));
}

TEST_F(WindowEnumerationTest, GrandchildrenAreNotSearched) {
    Window frame = x.createWindow();
    Window inner = x.createWindow(true, frame);
    Window deep = x.createWindow(true, inner);
    ASSERT_TRUE(platform::setCardinalProperty(x.get(), deep, mark.c_str(), kMark));

    std::vector<platform::WindowId> topLevel = platform::topLevelWindows(x.get(), mark.c_str());
    EXPECT_TRUE(contains(topLevel, frame));  // a window without a client counts as itself
    EXPECT_FALSE(contains(topLevel, deep));
    EXPECT_EQ(countMarked(x.get()), 0u);
}

TEST_F(WindowEnumerationTest, ViewableOnlyLeavesOutUnmappedWindowsAndClientsOfUnmappedFrames) {
    Window shown = x.createWindow(true);
    Window hidden = x.createWindow(false);
    Window hiddenFrame = x.createWindow(false);
    Window clientOfHiddenFrame = x.createWindow(true, hiddenFrame);
    for (Window window : {shown, hidden, clientOfHiddenFrame}) {
        ASSERT_TRUE(platform::setCardinalProperty(x.get(), window, mark.c_str(), kMark));
    }
    EXPECT_TRUE(platform::isWindowViewable(x.get(), shown));
    EXPECT_FALSE(platform::isWindowViewable(x.get(), hidden));
    EXPECT_FALSE(platform::isWindowViewable(x.get(), clientOfHiddenFrame));

    EXPECT_EQ(countMarked(x.get()), 3u);
    EXPECT_EQ(platform::findWindowsWithPropertyValue(x.get(), mark.c_str(), kMark,
                                                     platform::Visibility::ViewableOnly),
              std::vector<platform::WindowId>{shown});
}

TEST_F(WindowEnumerationTest, PredicateSelectsNonZeroValues) {
    Window zero = x.createWindow();
    Window seven = x.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(x.get(), zero, mark.c_str(), 0));
    ASSERT_TRUE(platform::setCardinalProperty(x.get(), seven, mark.c_str(), 7));
    EXPECT_EQ(platform::findWindowsByProperty(x.get(), mark.c_str(),
                                              [](uint32_t value) { return value != 0; }),
              std::vector<platform::WindowId>{seven});
}

TEST_F(WindowEnumerationTest, DestroyedWindowIsNoLongerListedAndNotViewable) {
    Window window = x.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(x.get(), window, mark.c_str(), kMark));
    x.destroyWindow(window);
    EXPECT_EQ(countMarked(x.get()), 0u);
    EXPECT_FALSE(platform::isWindowViewable(x.get(), window));
    EXPECT_FALSE(contains(platform::topLevelWindows(x.get()), window));
}

TEST_F(WindowEnumerationTest, ProcessIdIsSetOnceAndReadBack) {
    Window window = x.createWindow();
    EXPECT_FALSE(platform::windowProcessId(x.get(), window));
    ASSERT_TRUE(platform::ensureWindowProcessId(x.get(), window));
    EXPECT_EQ(platform::windowProcessId(x.get(), window), getpid());

    Window foreign = x.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(x.get(), foreign, "_NET_WM_PID", 4242));
    ASSERT_TRUE(platform::ensureWindowProcessId(x.get(), foreign));
    EXPECT_EQ(platform::windowProcessId(x.get(), foreign), 4242);
}

}  // namespace
