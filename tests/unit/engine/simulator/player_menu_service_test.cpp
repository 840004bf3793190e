/*
 * Adds, finds and removes menu items by id and command number, and checks that creating the player
 * services for a window also makes them the process-wide instance.
 */
#include <gtest/gtest.h>

#include "simulator/PlayerMenuService.h"

namespace {

TEST(PlayerMenuService, CommandsFindTheirItems) {
    player::PlayerMenuService menu;
    auto* open = menu.addItem("open", "Open");
    auto* quit = menu.addItem("quit", "Quit");
    ASSERT_NE(nullptr, open);
    ASSERT_NE(nullptr, quit);
    EXPECT_NE(open->getCommandId(), quit->getCommandId());
    EXPECT_EQ(open, menu.findItemByCommand(open->getCommandId()));
    // The number must be one that neither item above was given.
    EXPECT_EQ(nullptr, menu.findItemByCommand(32778));
    EXPECT_EQ(nullptr, menu.addItem("open", "again")) << "ids are unique";
}

TEST(PlayerMenuService, ARemovedItemsNumberIsNotReused) {
    player::PlayerMenuService menu;
    int first = menu.addItem("a", "A")->getCommandId();
    EXPECT_TRUE(menu.removeItem("a"));
    EXPECT_FALSE(menu.removeItem("a"));
    EXPECT_EQ(nullptr, menu.findItemByCommand(first));
    // With a reused number, a late command meant for the removed item would set off the new one.
    EXPECT_NE(first, menu.addItem("b", "B")->getCommandId());
}

TEST(PlayerWin, CreateForWindowMakesTheProcessWideServices) {
    auto* services = player::PlayerWin::createForWindow(42);
    EXPECT_EQ(services, player::PlayerProtocol::getInstance());
    EXPECT_EQ(42u, services->getWindowHandle());
    EXPECT_NE(nullptr, player::PlayerProtocol::getInstance()->getMenuService());
}

}  // namespace
