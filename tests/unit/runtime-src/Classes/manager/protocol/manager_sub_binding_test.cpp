// The Lua class "ManagerSubExport" in a real Lua state: registration, the argument-count and
// conversion errors with their texts, results, and getInstance in either role.
#include <gtest/gtest.h>

#include <string>

#include "LuaRecorder.h"
#include "manager/protocol/LuaManagerSubExportBinding.h"
#include "manager/protocol/ManagerMain.h"
#include "manager/protocol/ManagerSub.h"

namespace {

// Registers the class in a Lua state made afresh for each test. No manager exists at this level;
// RoomBindingTest adds one.
class ManagerSubBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua_State* L = _lua.state();
        openBindingLayer(L);
        declareModule(L, nullptr);
        // The null module is the global table, which is why the scripts below can name
        // ManagerSubExport directly.
        beginModule(L, nullptr);
        EXPECT_EQ(1, registerManagerSubExport(L));
        endModule(L);
    }
    // The error message of the chunk, or "" when it ran.
    std::string errorOf(const std::string& code) {
        // The code is pasted into a function body and run under pcall, so it must be a statement,
        // such as a call. An empty result means that nothing was raised.
        return _lua.eval("local ok, message = pcall(function() " + code +
                         " end) return ok and '' or message");
    }

    managertest::LuaRecorder _lua;
};

TEST_F(ManagerSubBindingTest, WithoutAManagerGetInstanceIsNilAndTheStaticsCheckTheirCount) {
    EXPECT_EQ("true", _lua.eval("return tostring(ManagerSubExport:getInstance() == nil)"));
    // The count leaves out the first argument, the class itself. Called with a dot it is not
    // passed, so 0 - 1 gives -1; called with a colon and one argument, 2 - 1 gives 1.
    EXPECT_EQ("ManagerSubExport:getInstance has wrong number of arguments: -1, was expecting 0\n ",
              errorOf("ManagerSubExport.getInstance()"));
    EXPECT_EQ("ManagerSubExport:getInstance has wrong number of arguments: 1, was expecting 0\n ",
              errorOf("ManagerSubExport:getInstance(1)"));
    // This process's command line holds no pairs.
    EXPECT_EQ("table 0", _lua.eval("local t = ManagerSubExport:getStartUpParams() "
                                   "local n = 0 for _ in pairs(t) do n = n + 1 end "
                                   "return type(t) .. ' ' .. n"));
    EXPECT_EQ(
        "ManagerSubExport:getStartUpParams has wrong number of arguments: -1, was expecting 0\n ",
        errorOf("ManagerSubExport.getStartUpParams()"));
}

// A manager does exist here, but in the main role. getInstance must look at the role and give nil,
// or a script would call room methods on the wrong object.
TEST_F(ManagerSubBindingTest, TheMainProcessesManagerIsNoRoomManager) {
    ManagerMain main;
    ASSERT_TRUE(main.init());
    EXPECT_EQ("true", _lua.eval("return tostring(ManagerSubExport:getInstance() == nil)"));
}

class RoomBindingTest : public ManagerSubBindingTest {
protected:
    void SetUp() override {
        // The class has to be registered first, since the script below already calls it. The
        // global room then stays in the Lua state for the later chunks of the test.
        ManagerSubBindingTest::SetUp();
        ASSERT_TRUE(_room.init());
        ASSERT_EQ("userdata", _lua.eval("room = ManagerSubExport:getInstance() return type(room)"));
    }
    // As a member of the derived class it is destroyed before the base's _lua, so the Lua state is
    // still there when the manager goes.
    ManagerSub _room;
};

struct ErrorCase {
    const char* call;
    const char* message;
};

TEST_F(RoomBindingTest, WrongCountsAndConversionsRaiseTheirTexts) {
    // Three groups: wrong counts, arguments that do not convert, and a wrong object in first
    // place. Count errors name the Lua method and end in a space and a newline, while the other
    // two name the C function. The texts are compared whole, so a changed space fails a case.
    const ErrorCase cases[] = {
        {"room:sendMsgToMain('x')",
         "ManagerSubExport:sendMsgToMain has wrong number of arguments: 1, was expecting 2 \n"},
        {"room:startTcp('127.0.0.1')",
         "ManagerSubExport:startTcp has wrong number of arguments: 1, was expecting 2 \n"},
        {"room:stopTcp(1)",
         "ManagerSubExport:stopTcp has wrong number of arguments: 1, was expecting 0 \n"},
        {"room:setUId()",
         "ManagerSubExport:setUId has wrong number of arguments: 0, was expecting 1 \n"},
        {"room:registerLuaCallback()",
         "ManagerSubExport:registerLuaCallback has wrong number of arguments: 0, was expecting 1 "
         "\n"},
        {"room:setCacheData('k')",
         "ManagerSubExport:setCacheData has wrong number of arguments: 1, was expecting 2 \n"},
        {"room:getCacheData('k', 'v')",
         "ManagerSubExport:getCacheData has wrong number of arguments: 2, was expecting 1 \n"},
        {"room:flashSelfWin(true, 1)",
         "ManagerSubExport:flashSelfWin has wrong number of arguments: 2, was expecting 1 \n"},
        {"room:sendMsgToMain({}, 1)",
         "invalid arguments in function 'lua_MutiWinManager_ManagerSubExport_sendMsgToMain'"},
        {"room:sendMsgToMain('x', 'one')",
         "invalid arguments in function 'lua_MutiWinManager_ManagerSubExport_sendMsgToMain'"},
        {"room:startTcp({}, 1)",
         "invalid arguments in function 'lua_MutiWinManager_ManagerSubExport_startTcp'"},
        {"room:setUId('seven')",
         "invalid arguments in function 'lua_MutiWinManager_ManagerSubExport_setUId'"},
        {"room:setCacheData('k', {})",
         "invalid arguments in function 'lua_MutiWinManager_ManagerSubExport_setCacheData'"},
        {"room:getCacheData({})",
         "invalid arguments in function 'lua_MutiWinManager_ManagerSubExport_getCacheData'"},
        {"room:flashSelfWin({})",
         "invalid arguments in function 'lua_MutiWinManager_ManagerSubExport_flashSelfWin'"},
        // Anything but the object in the first place.
        {"ManagerSubExport.stopTcp(ManagerSubExport)",
         "invalid 'cobj' in function 'lua_MutiWinManager_ManagerSubExport_stopTcp'"},
        {"room.setUId(7)",
         "invalid 'cobj' in function 'lua_MutiWinManager_ManagerSubExport_setUId'"},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(c.message, errorOf(c.call)) << c.call;
    }
    // The failed setUId calls stopped before the setter, so the uid is still 0.
    EXPECT_EQ(0, _room.getUId());
}

TEST_F(RoomBindingTest, MethodsWithoutAResultReturnTheObject) {
    // The very same object comes back, so calls can be chained.
    EXPECT_EQ("true", _lua.eval("return tostring(room:setUId(7) == room)"));
    EXPECT_EQ(7, _room.getUId());
    EXPECT_EQ("true",
              _lua.eval("return tostring(room:registerLuaCallback(function() end) == room)"));
    // A registered function gives a handler other than 0, and registering nil brings it back to 0.
    EXPECT_NE(0, _room.getLuaHandler());
    EXPECT_EQ("true", _lua.eval("return tostring(room:registerLuaCallback(nil) == room)"));
    EXPECT_EQ(0, _room.getLuaHandler());
    EXPECT_EQ("true", _lua.eval("return tostring(room:setCacheData('k', 'v') == room)"));
    EXPECT_EQ("true", _lua.eval("return tostring(room:flashSelfWin(true) == room)"));
}

TEST_F(RoomBindingTest, ResultsOfAnUnconnectedRoom) {
    // A script cannot start a room's link; without a link nothing is sent and the cache is empty.
    EXPECT_EQ("false", _lua.eval("return tostring(room:startTcp('127.0.0.1', 56000))"));
    // The length may be shorter than the text, so 2 for 'abc' is a valid call. It returns false
    // for want of a link and raises nothing.
    EXPECT_EQ("false", _lua.eval("return tostring(room:sendMsgToMain('abc', 2))"));
    // A missing cache gives an empty string and not nil, so a script can use the result as text
    // without a check.
    EXPECT_EQ("string 0",
              _lua.eval("local v = room:getCacheData('k') return type(v) .. ' ' .. #v"));
    // Stopping reports success even though no link was ever started.
    EXPECT_EQ("true", _lua.eval("return tostring(room:stopTcp())"));
}

}  // namespace
