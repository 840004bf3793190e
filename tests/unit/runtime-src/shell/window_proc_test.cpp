// The window procedure's menu commands: scripts cannot make menu items, so the path from a
// command to "APP.EVENT" is driven here with items made natively.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimulatorWin.h"
#include "base/CCDirector.h"
#include "base/CCEventDispatcher.h"
#include "base/CCEventListenerCustom.h"
#include "simulator/AppEvent.h"
#include "simulator/PlayerMenuService.h"

using cocos2d::Director;
using cocos2d::EventCustom;
using cocos2d::EventListenerCustom;

namespace {

// What the listener keeps of one event. The text is copied, while userData is only compared as a
// pointer and never followed.
struct Seen {
    std::string data;
    int type;
    void* userData;
};

class WindowProcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The player has to be created first, since the menu service is fetched through
        // PlayerProtocol::getInstance() right after it.
        player::PlayerWin::createForWindow(0);
        _menu = player::PlayerProtocol::getInstance()->getMenuService();
        _listener = EventListenerCustom::create("APP.EVENT", [this](EventCustom* event) {
            auto* appEvent = dynamic_cast<AppEvent*>(event);
            // A type of -1 marks an event that is not an AppEvent, so expecting type 1 also proves
            // the class of the event.
            _seen.push_back({event->getDataString(), appEvent ? appEvent->getEventType() : -1,
                             event->getUserData()});
        });
        Director::getInstance()->getEventDispatcher()->addEventListenerWithFixedPriority(_listener,
                                                                                         1);
    }
    void TearDown() override {
        // The callback holds the this pointer of the fixture, so it must be gone from the shared
        // dispatcher before the fixture is destroyed.
        Director::getInstance()->getEventDispatcher()->removeEventListener(_listener);
    }

    // Calls the window procedure directly, without a message queue. The event arrives during the
    // call, so the tests can look at _seen right afterwards.
    static void command(unsigned param) {
        WindowMessage message;
        message.kind = WindowMessage::Kind::Command;
        message.commandParam = param;
        SimulatorWin::windowProc(message);
    }

    player::PlayerMenuService* _menu = nullptr;
    EventListenerCustom* _listener = nullptr;
    std::vector<Seen> _seen;
};

TEST_F(WindowProcTest, MenuCommandOfAnItemBecomesAnAppEventWithTheItem) {
    player::PlayerMenuItem* item = _menu->addItem("7", "Seven");
    ASSERT_NE(item, nullptr);
    command(static_cast<unsigned>(item->getCommandId()));
    // Fatal, because the lines below index the first element.
    ASSERT_EQ(_seen.size(), 1u);
    EXPECT_EQ(_seen[0].data, "{\"data\":\"7\",\"name\":\"menuClicked\"}");
    EXPECT_EQ(_seen[0].type, 1);
    // The event carries the very item that the menu returned, not a copy of it.
    EXPECT_EQ(_seen[0].userData, item);
    _menu->removeItem("7");
}

TEST_F(WindowProcTest, ItemIdGoesIntoTheTextUnchanged) {
    player::PlayerMenuItem* item = _menu->addItem("table \"9\"", "Table");
    ASSERT_NE(item, nullptr);
    command(static_cast<unsigned>(item->getCommandId()));
    ASSERT_EQ(_seen.size(), 1u);
    EXPECT_EQ(_seen[0].data, "{\"data\":\"table \"9\"\",\"name\":\"menuClicked\"}");
    _menu->removeItem("table \"9\"");
}

TEST_F(WindowProcTest, NotificationsAndUnknownCommandsGiveNoEvent) {
    player::PlayerMenuItem* item = _menu->addItem("8", "Eight");
    ASSERT_NE(item, nullptr);
    // The high word tells a menu command from a notification. With an id of 5, the first call
    // below sends 65541, whose low word is still 5.
    unsigned id = static_cast<unsigned>(item->getCommandId());
    command(1u << 16 | id);  // a control's notification with the item's id in the low word
    command(id + 1000);      // no item has this command
    EXPECT_TRUE(_seen.empty());
    _menu->removeItem("8");
}

}  // namespace
