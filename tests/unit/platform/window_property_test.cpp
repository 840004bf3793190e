// GoogleTest comes before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include "XTestDisplay.h"
#include "platform/WindowProperty.h"

namespace {

class WindowPropertyTest : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_DISPLAY(x); }
    XTestDisplay x;
    std::string name = uniquePropertyName("th_property");
};

TEST_F(WindowPropertyTest, SetReadReplaceAndDelete) {
    Window window = x.createWindow();
    EXPECT_FALSE(platform::getCardinalProperty(x.get(), window, name.c_str()));
    EXPECT_FALSE(platform::hasWindowProperty(x.get(), window, name.c_str()));

    ASSERT_TRUE(platform::setCardinalProperty(x.get(), window, name.c_str(), 66666));
    EXPECT_EQ(platform::getCardinalProperty(x.get(), window, name.c_str()), 66666u);
    EXPECT_TRUE(platform::hasWindowProperty(x.get(), window, name.c_str()));

    ASSERT_TRUE(platform::setCardinalProperty(x.get(), window, name.c_str(), 0xfffffffbu));
    EXPECT_EQ(platform::getCardinalProperty(x.get(), window, name.c_str()), 0xfffffffbu);

    EXPECT_TRUE(platform::deleteWindowProperty(x.get(), window, name.c_str()));
    EXPECT_FALSE(platform::getCardinalProperty(x.get(), window, name.c_str()));
    EXPECT_TRUE(platform::deleteWindowProperty(x.get(), window, name.c_str()));
}

TEST_F(WindowPropertyTest, ValueSetThroughOneConnectionIsSeenThroughAnother) {
    XTestDisplay other;
    Window window = x.createWindow();
    ASSERT_TRUE(platform::setCardinalProperty(x.get(), window, name.c_str(), 3));
    EXPECT_EQ(platform::getCardinalProperty(other.get(), window, name.c_str()), 3u);
}

TEST_F(WindowPropertyTest, PropertyOfAnotherTypeHasNoCardinalValue) {
    Window window = x.createWindow();
    Atom atom = XInternAtom(x.get(), name.c_str(), False);
    const unsigned char text[] = "66666";
    XChangeProperty(x.get(), window, atom, XA_STRING, 8, PropModeReplace, text, 5);
    XSync(x.get(), False);
    EXPECT_FALSE(platform::getCardinalProperty(x.get(), window, name.c_str()));
    EXPECT_TRUE(platform::hasWindowProperty(x.get(), window, name.c_str()));
}

TEST_F(WindowPropertyTest, DestroyedWindowFailsWithoutEndingTheProcess) {
    Window window = x.createWindow();
    x.destroyWindow(window);
    EXPECT_FALSE(platform::setCardinalProperty(x.get(), window, name.c_str(), 1));
    EXPECT_FALSE(platform::getCardinalProperty(x.get(), window, name.c_str()));
    EXPECT_FALSE(platform::deleteWindowProperty(x.get(), window, name.c_str()));
    EXPECT_FALSE(platform::hasWindowProperty(x.get(), window, name.c_str()));
}

}  // namespace
