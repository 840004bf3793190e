// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include "XTestDisplay.h"
#include "platform/WindowProperty.h"

namespace {

// Exercises the numeric window property helpers against the X server the tests run on. The fixture
// holds one connection and one property name, and a test that finds no display is skipped in
// SetUp(). Tests make their own window, act on it through the helpers or raw Xlib, and read the
// result back through the helpers.
class WindowPropertyTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_DISPLAY(_x); }
    XTestDisplay _x;
    std::string _name = uniquePropertyName("th_property");
};

TEST_F(WindowPropertyTest, SetReadReplaceAndDelete) {
    Window window = _x.createWindow();
    EXPECT_FALSE(platform::getCardinalProperty(_x.get(), window, _name.c_str()));
    EXPECT_FALSE(platform::hasWindowProperty(_x.get(), window, _name.c_str()));

    // 66666 does not fit in 16 bits: a value cut to 16 bits would read back as 1130.
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), window, _name.c_str(), 66666));
    EXPECT_EQ(platform::getCardinalProperty(_x.get(), window, _name.c_str()), 66666u);
    EXPECT_TRUE(platform::hasWindowProperty(_x.get(), window, _name.c_str()));

    // With its top bit set this would be -5 as a signed 32-bit number. Xlib hands format 32 items
    // over as longs, so the value must come back without sign extension.
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), window, _name.c_str(), 0xfffffffbu));
    EXPECT_EQ(platform::getCardinalProperty(_x.get(), window, _name.c_str()), 0xfffffffbu);

    EXPECT_TRUE(platform::deleteWindowProperty(_x.get(), window, _name.c_str()));
    EXPECT_FALSE(platform::getCardinalProperty(_x.get(), window, _name.c_str()));
    // Deleting a property that is already gone still succeeds: on a live window the result tells
    // that the request was accepted, not that something was removed.
    EXPECT_TRUE(platform::deleteWindowProperty(_x.get(), window, _name.c_str()));
}

TEST_F(WindowPropertyTest, ValueSetThroughOneConnectionIsSeenThroughAnother) {
    XTestDisplay other;
    Window window = _x.createWindow();
    // Nothing here flushes the first connection, so the setter itself must have got its request to
    // the server before it returns.
    ASSERT_TRUE(platform::setCardinalProperty(_x.get(), window, _name.c_str(), 3));
    EXPECT_EQ(platform::getCardinalProperty(other.get(), window, _name.c_str()), 3u);
}

TEST_F(WindowPropertyTest, PropertyOfAnotherTypeHasNoCardinalValue) {
    Window window = _x.createWindow();
    Atom atom = XInternAtom(_x.get(), _name.c_str(), False);
    const unsigned char text[] = "66666";
    // Five 8-bit items, without the terminating zero. The digits spell a number, but the type is
    // STRING, so the reader must report no value while the existence check, which ignores the
    // type, still finds it.
    XChangeProperty(_x.get(), window, atom, XA_STRING, 8, PropModeReplace, text, 5);
    XSync(_x.get(), False);
    EXPECT_FALSE(platform::getCardinalProperty(_x.get(), window, _name.c_str()));
    EXPECT_TRUE(platform::hasWindowProperty(_x.get(), window, _name.c_str()));
}

// Xlib's default error handler exits the process on a BadWindow error, so the helpers have to
// catch it and turn it into a false result.
TEST_F(WindowPropertyTest, DestroyedWindowFailsWithoutEndingTheProcess) {
    Window window = _x.createWindow();
    _x.destroyWindow(window);
    EXPECT_FALSE(platform::setCardinalProperty(_x.get(), window, _name.c_str(), 1));
    EXPECT_FALSE(platform::getCardinalProperty(_x.get(), window, _name.c_str()));
    EXPECT_FALSE(platform::deleteWindowProperty(_x.get(), window, _name.c_str()));
    EXPECT_FALSE(platform::hasWindowProperty(_x.get(), window, _name.c_str()));
}

}  // namespace
