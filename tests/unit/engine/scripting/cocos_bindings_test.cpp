// The "cc" classes: cc.Application and cc.UserDefault with their error texts, and the event
// classes through which scripts hear the engine's custom events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "base/CCApplication.h"
#include "base/CCAutoreleasePool.h"
#include "base/CCDirector.h"
#include "base/CCEventCustom.h"
#include "base/CCEventDispatcher.h"
#include "base/CCUserDefault.h"

using scripttest::luaError;
using scripttest::luaEval;

namespace {

// Drives the engine's Lua classes from script text and compares the answers, or the exact error
// text, with what the native objects hold. The recording application notes the text it is given,
// so a refused call can be shown to have reached nothing native. The first fixture gives its
// scripts the globals app and ud, while the event tests fetch the director inside each script.
// Events travel both ways, from native code to script listeners and from a script to its own
// listener. Listeners added to the dispatcher are removed again by the tests, because the director
// that holds it is shared by the whole process.
class RecordingApp : public cocos2d::Application {
public:
    bool onLaunch() override { return true; }
    bool copyToClipboard(const std::string& text) override {
        copied.push_back(text);
        return true;
    }
    bool saveToAlbum(const std::string& path) override {
        saved.push_back(path);
        // Differs from copyToClipboard on purpose of the comparison: a "false" in Lua can then
        // only be this method's own result passed through.
        return false;
    }
    std::vector<std::string> copied;
    std::vector<std::string> saved;
};

class CocosBindingsTest : public scripttest::ScriptFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the next statement already runs code in _state.
        ScriptFixture::SetUp();
        ASSERT_EQ("", luaError(_state,
                               "app = cc.Application:getInstance() "
                               "ud = cc.UserDefault:getInstance()"));
    }
    void TearDown() override {
        ScriptFixture::TearDown();
        // The instance is process-wide and would otherwise live on into the next test.
        cocos2d::UserDefault::destroyInstance();
    }
    // Built with the fixture, so it exists before SetUp asks for cc.Application:getInstance().
    // Calls on app are recorded in this object.
    RecordingApp _app;
};

// A piece of Lua code and the whole error message it must raise, trailing blanks and newlines
// included.
struct ErrorCase {
    const char* code;
    const char* message;
};

TEST_F(CocosBindingsTest, WrongCallsRaiseTheExactErrorTexts) {
    // The count leaves out the object before the colon. That is why cc.Application.getInstance(),
    // called with a dot and nothing else, reports 0 - 1 = -1. The texts of static functions end in
    // a newline and then a space, those of object methods in a space and then a newline.
    const ErrorCase cases[] = {
        {"app:copyToClipboard()",
         "cc.Application:copyToClipboard has wrong number of arguments: 0, was expecting 1 \n"},
        {"app:copyToClipboard('a', 'b')",
         "cc.Application:copyToClipboard has wrong number of arguments: 2, was expecting 1 \n"},
        {"app:saveToAlbum({})",
         "invalid arguments in function 'lua_cocos2dx_Application_saveToAlbum'"},
        {"app:copyToClipboard(true)",
         "invalid arguments in function 'lua_cocos2dx_Application_copyToClipboard'"},
        {"app:saveToAlbum()",
         "cc.Application:saveToAlbum has wrong number of arguments: 0, was expecting 1 \n"},
        {"ud:clearData(1)",
         "cc.UserDefault:clearData has wrong number of arguments: 1, was expecting 0 \n"},
        {"ud:setIntegerForKey('k')",
         "cc.UserDefault:setIntegerForKey has wrong number of arguments: 1, was expecting 2 \n"},
        {"ud:setIntegerForKey('k', {})",
         "invalid arguments in function 'lua_cocos2dx_UserDefault_setIntegerForKey'"},
        {"ud:getStringForKey()",
         "cc.UserDefault:getStringForKey has wrong number of arguments: 0, was expecting 1 \n"},
        {"cc.Application.getInstance()",
         "cc.Application:getInstance has wrong number of arguments: -1, was expecting 0\n "},
        {"cc.UserDefault:getInstance(1)",
         "cc.UserDefault:getInstance has wrong number of arguments: 1, was expecting 0\n "},
    };
    for (const auto& c : cases) {
        // Compared for equality, so a source position put before the text would fail as well.
        EXPECT_EQ(c.message, luaError(_state, c.code)) << c.code;
    }
    // No rejected call may have reached the native object, not even the one with a surplus
    // argument.
    EXPECT_TRUE(_app.copied.empty());
    EXPECT_TRUE(_app.saved.empty());
}

TEST_F(CocosBindingsTest, AFirstArgumentThatIsNoObjectOfTheClassCallsNothing) {
    // The wrong objects are a string, the class table, an object of another class and a number. In
    // the first case 'text' takes the place of the object and no argument is left, yet the error
    // names the object and not the count: the object is checked first.
    const ErrorCase cases[] = {
        {"cc.Application.copyToClipboard('text')",
         "invalid 'cobj' in function 'lua_cocos2dx_Application_copyToClipboard'"},
        {"cc.Application:copyToClipboard('text')",
         "invalid 'cobj' in function 'lua_cocos2dx_Application_copyToClipboard'"},
        {"app.saveToAlbum(ud, 'x.png')",
         "invalid 'cobj' in function 'lua_cocos2dx_Application_saveToAlbum'"},
        {"ud.clearData(app)", "invalid 'cobj' in function 'lua_cocos2dx_UserDefault_clearData'"},
        {"cc.UserDefault.flush(42)", "invalid 'cobj' in function 'lua_cocos2dx_UserDefault_flush'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message, luaError(_state, c.code)) << c.code;
    }
    EXPECT_TRUE(_app.copied.empty());
    EXPECT_TRUE(_app.saved.empty());
}

TEST_F(CocosBindingsTest, TextArgumentsReachTheNativeMethods) {
    // A number arrives as its text and nil as an empty string. The doubled backslash lets Lua, not
    // C++, read the escape, so the third text holds a real zero byte.
    EXPECT_EQ("true", luaEval(_state, "return app:copyToClipboard(12)"));
    EXPECT_EQ("true", luaEval(_state, "return app:copyToClipboard(nil)"));
    EXPECT_EQ("true", luaEval(_state, "return app:copyToClipboard('a\\0b')"));
    EXPECT_EQ("false", luaEval(_state, "return app:saveToAlbum('shot.png')"));
    // The explicit length 3 is needed because the constructor from a plain literal would stop at
    // the zero byte and give just "a".
    EXPECT_EQ((std::vector<std::string>{"12", "", std::string("a\0b", 3)}), _app.copied);
    EXPECT_EQ(std::vector<std::string>{"shot.png"}, _app.saved);
}

TEST_F(CocosBindingsTest, ApplicationQueriesAnswerFromTheNativeClass) {
    // luaEval answers with text, so the native enum value goes through int to its decimal form.
    EXPECT_EQ(std::to_string(static_cast<int>(_app.getTargetPlatform())),
              luaEval(_state, "return app:getTargetPlatform()"));
    EXPECT_EQ(_app.getCurrentLanguageCode(),
              luaEval(_state, "return app:getCurrentLanguageCode()"));
    EXPECT_EQ(_app.getVersion(), luaEval(_state, "return app:getVersion()"));
    // The setter hands back its own object, which is what allows calls to be chained.
    EXPECT_EQ("true", luaEval(_state, "return app:setAnimationInterval(0.5) == app"));
}

TEST_F(CocosBindingsTest, UserDefaultStoresAndClearsSettings) {
    // One chain stores three types; the comparison at its end shows that each setter returned the
    // same object.
    EXPECT_EQ("true", luaEval(_state,
                              "return ud:setIntegerForKey('n', 7):setStringForKey('s', "
                              "'x\\0y'):setBoolForKey('b', true) == ud"));
    // The 3 is the length of 'x\0y', so the zero byte survived storing. The 9 is the caller's
    // default for a key that was not set.
    EXPECT_EQ("7 3 true 9", luaEval(_state,
                                    "return table.concat({ud:getIntegerForKey('n'), "
                                    "#ud:getStringForKey('s'), tostring(ud:getBoolForKey('b'))"
                                    ", ud:getIntegerForKey('none', 9)}, ' ')"));
    // Read through the native class too, to show that the script wrote to the same store.
    EXPECT_EQ(7, cocos2d::UserDefault::getInstance()->getIntegerForKey("n"));
    EXPECT_EQ("true", luaEval(_state, "return ud:clearData() == ud"));
    // After clearing, the integer reads as 0 without a default given, and the string falls back to
    // the default passed in.
    EXPECT_EQ("0 default", luaEval(_state,
                                   "return ud:getIntegerForKey('n') .. ' ' .. "
                                   "ud:getStringForKey('s', 'default')"));
    EXPECT_EQ(0, cocos2d::UserDefault::getInstance()->getIntegerForKey("n"));
    // The operands of "and" run from left to right, so flush has been called before the file is
    // looked for.
    EXPECT_EQ("true", luaEval(_state,
                              "return ud:setDoubleForKey('d', 2.5):flush() == ud and "
                              "cc.UserDefault:isXMLFileExist() and "
                              "cc.UserDefault:getXMLFilePath():find('UserDefault') ~= nil"));
}

TEST_F(CocosBindingsTest, ADestroyedUserDefaultIsNotReachedThroughOldObjects) {
    // The global ud still refers to the old object here. It must be refused from now on, while a
    // new getInstance call gives a working object again.
    EXPECT_EQ("", luaError(_state, "cc.UserDefault:destroyInstance()"));
    EXPECT_EQ("invalid 'cobj' in function 'lua_cocos2dx_UserDefault_flush'",
              luaError(_state, "ud:flush()"));
    EXPECT_EQ("", luaError(_state, "cc.UserDefault:getInstance():setIntegerForKey('k', 1)"));
}

// Adds no set-up of its own, so app and ud do not exist in these tests.
class EventBindingsTest : public scripttest::ScriptFixture {};

TEST_F(EventBindingsTest, ScriptsHearCustomEventsDispatchedByNativeCode) {
    // heard, kept and appListener are globals because later script calls in this test use them;
    // the dispatcher is local as it can be fetched again.
    ASSERT_EQ("", luaError(_state, R"(
        heard = {}
        local dispatcher = cc.Director:getInstance():getEventDispatcher()
        local function onEvent(event)
            heard[#heard + 1] = event:getEventName() .. '=' .. event:getDataString()
            kept = event
        end
        appListener = cc.EventListenerCustom:create('APP.EVENT', onEvent)
        dispatcher:addEventListenerWithFixedPriority(appListener, 1)
        dispatcher:addEventListenerWithFixedPriority(
            cc.EventListenerCustom:create('APP.EVENT.DROP', onEvent), 1)
    )"));
    auto* dispatcher = cocos2d::Director::getInstance()->getEventDispatcher();
    {
        // The event lives on the C++ stack and ends with its block. Dispatching runs the callback
        // before it returns, so the script reads the event while it is still alive.
        cocos2d::EventCustom event("APP.EVENT");
        event.setDataString("{\"name\":\"menuClicked\"}");
        dispatcher->dispatchEvent(&event);
    }
    {
        // This second dispatch overwrites kept, so the check on a kept event below concerns this
        // object.
        cocos2d::EventCustom drop("APP.EVENT.DROP");
        drop.setDataString("/tmp/a.png");
        dispatcher->dispatchEvent(&drop);
    }
    EXPECT_EQ("APP.EVENT={\"name\":\"menuClicked\"} APP.EVENT.DROP=/tmp/a.png",
              luaEval(_state, "return table.concat(heard, ' ')"));
    // The event is gone once dispatching ends; a script that kept it gets an error, not a crash.
    EXPECT_EQ("invalid 'cobj' in function 'lua_cocos2dx_EventCustom_getDataString'",
              luaError(_state, "kept:getDataString()"));

    // Covers both ways of removal, by listener object and by event name, chained on the returned
    // dispatcher.
    ASSERT_EQ("", luaError(_state,
                           "cc.Director:getInstance():getEventDispatcher()"
                           ":removeEventListener(appListener)"
                           ":removeCustomEventListeners('APP.EVENT.DROP')"));
    // Neither event has a listener now, so the list must keep its two entries.
    dispatcher->dispatchCustomEvent("APP.EVENT");
    dispatcher->dispatchCustomEvent("APP.EVENT.DROP");
    EXPECT_EQ("2", luaEval(_state, "return #heard"));
}

TEST_F(EventBindingsTest, ScriptsDispatchTheirOwnEvents) {
    // The callback writes to the captured local got during dispatchEvent, so the value is there
    // when the script returns it. The listener is removed before that, as the dispatcher outlives
    // the script state.
    EXPECT_EQ("ping:payload", luaEval(_state, R"(
        local dispatcher = cc.Director:getInstance():getEventDispatcher()
        local got
        dispatcher:addEventListenerWithFixedPriority(cc.EventListenerCustom:create('ping',
            function(e) got = e:getEventName() .. ':' .. e:getDataString() end), 1)
        dispatcher:dispatchEvent(cc.EventCustom:new('ping'):setDataString('payload'))
        dispatcher:removeCustomEventListeners('ping')
        return got)"));
}

TEST_F(EventBindingsTest, AListenerThatDiedInTheFrameDrainIsNoLongerReachable) {
    // The listener is created but not added to the dispatcher, so nothing there keeps it alive.
    // The global only holds its Lua object.
    ASSERT_EQ("",
              luaError(_state, "unused = cc.EventListenerCustom:create('never', function() end)"));
    // Clears the current pool by hand, in place of the drain at the end of a frame. The dead
    // listener is then refused as an argument, not as the called object, which is why the error
    // speaks of invalid arguments.
    cocos2d::PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_EQ(
        "invalid arguments in function "
        "'lua_cocos2dx_EventDispatcher_addEventListenerWithFixedPriority'",
        luaError(_state,
                 "cc.Director:getInstance():getEventDispatcher()"
                 ":addEventListenerWithFixedPriority(unused, 1)"));
}

// Uses no fixture, because the script state has to end in the middle of the test while the
// dispatcher lives on.
TEST(EventListenerLifetime, AListenerThatOutlivesItsLuaStateCallsNothing) {
    auto* dispatcher = cocos2d::Director::getInstance()->getEventDispatcher();
    {
        // The closing brace of this block destroys the stack and its Lua state with the listener
        // still registered.
        cocos2d::LuaStack stack;
        ASSERT_EQ("", luaError(stack.getState(),
                               "cc.Director:getInstance():getEventDispatcher()"
                               ":addEventListenerWithFixedPriority(cc.EventListenerCustom:create("
                               "'late', function() error('must not run') end), 1)"));
    }
    // The listener's Lua function belongs to a state that is gone, so the dispatch must pass it by
    // without a call.
    dispatcher->dispatchCustomEvent("late");
    // The listener itself stays registered after its state has ended and is taken out by name
    // below, so it does not linger for later tests.
    EXPECT_EQ(1u, dispatcher->getListenerCount("late"));
    dispatcher->removeCustomEventListeners("late");
}

TEST_F(EventBindingsTest, WrongEventCallsRaiseErrors) {
    // A value of the wrong class gives a different error by position: the director passed as an
    // event is an invalid argument, but the director in place of the dispatcher is an invalid
    // 'cobj'.
    const ErrorCase cases[] = {
        {"cc.EventListenerCustom:create('x')",
         "cc.EventListenerCustom:create has wrong number of arguments: 1, was expecting 2\n "},
        {"cc.EventListenerCustom:create('x', 5)",
         "invalid arguments in function 'lua_cocos2dx_EventListenerCustom_create'"},
        {"cc.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority({}, "
         "1)",
         "invalid arguments in function "
         "'lua_cocos2dx_EventDispatcher_addEventListenerWithFixedPriority'"},
        {"cc.Director:getInstance():getEventDispatcher():dispatchEvent("
         "cc.Director:getInstance())",
         "invalid arguments in function 'lua_cocos2dx_EventDispatcher_dispatchEvent'"},
        {"cc.EventDispatcher.dispatchEvent(cc.Director:getInstance(), nil)",
         "invalid 'cobj' in function 'lua_cocos2dx_EventDispatcher_dispatchEvent'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.message, luaError(_state, c.code)) << c.code;
    }
}

TEST_F(EventBindingsTest, DirectorEndsTheLoopFromAScript) {
    auto* director = cocos2d::Director::getInstance();
    // 0.25 has an exact binary form, so the text comes back unchanged.
    EXPECT_EQ("0.25", luaEval(_state,
                              "local d = cc.Director:getInstance() "
                              "return d:setAnimationInterval(0.25):getAnimationInterval()"));
    // Checked before and after the script call, so the change can be put down to endToLua.
    EXPECT_FALSE(director->isEnding());
    EXPECT_EQ("true",
              luaEval(_state, "local d = cc.Director:getInstance() return d:endToLua() == d"));
    EXPECT_TRUE(director->isEnding());
    // The director outlives this test and must not be left in its ending state for the next one.
    director->purgeDirector();
}

}  // namespace
