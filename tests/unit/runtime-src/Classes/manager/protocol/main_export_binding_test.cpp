// The Lua class "ManagerMainExport" in the process's Lua engine: counts, conversions, results
// and error texts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "LuaRecorder.h"
#include "manager/protocol/LuaManagerMainExportBinding.h"
#include "manager/protocol/Manager.h"
#include "manager/protocol/ManagerMain.h"
#include "manager/protocol/ManagerMainExport.h"

namespace {

// The interface with every call written down, so that the conversions can be read back.
class RecordingExport : public Manager, public ManagerMainExport {
public:
    std::vector<std::string> calls;

    bool startTcp(const char* ip, int port, int cacheSize) override {
        return record("startTcp " + std::string(ip) + " " + std::to_string(port) + " " +
                      std::to_string(cacheSize));
    }
    bool stopTcp() override { return record("stopTcp"); }
    bool sendMsgByUid(int32_t uid, const char* msg, int32_t length) override {
        return record("sendMsgByUid " + std::to_string(uid) + " " + std::string(msg, length));
    }
    bool createSubProcess(std::map<std::string, std::string> params) override {
        std::string text = "createSubProcess";
        for (const auto& pair : params) {
            text += " " + pair.first + "=" + pair.second;
        }
        return record(text);
    }
    void closeSubProcess(int32_t uid) override { record("closeSubProcess " + std::to_string(uid)); }
    bool flashSubProcessWin(int32_t uid, int32_t roomId) override {
        return record("flashSubProcessWin " + std::to_string(uid) + " " + std::to_string(roomId));
    }
    void registerLuaCallback(int handler) override {
        record(handler == 0 ? "registerLuaCallback none" : "registerLuaCallback function");
    }
    void setCacheData(const std::string& key, std::string value) override {
        record("setCacheData " + key + " " + value);
    }
    std::string getCacheData(const std::string& key) override {
        record("getCacheData " + key);
        return std::string("v\0w", 3);
    }
    int32_t getCurQuendalNum() override {
        record("getCurQuendalNum");
        return 3;
    }
    void flashSelfWin(bool stop) override { record(stop ? "flashSelfWin stop" : "flashSelfWin"); }
    bool isSubExistByRoomId(int32_t roomId) override {
        return record("isSubExistByRoomId " + std::to_string(roomId));
    }
    void clearSockBuffer(int32_t uid, int32_t which) override {
        record("clearSockBuffer " + std::to_string(uid) + " " + std::to_string(which));
    }

private:
    bool record(const std::string& call) {
        calls.push_back(call);
        return true;
    }
};

class MainExportBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        lua_State* L = _lua.state();
        declareModule(L, nullptr);
        beginModule(L, nullptr);
        EXPECT_EQ(1, registerManagerMainExport(L));
        endModule(L);
    }
    std::string eval(const std::string& code) { return _lua.eval(code); }
    // The error a chunk raises, "" when it runs.
    std::string errorOf(const std::string& code) {
        return eval("local ok, e = pcall(function() " + code + " end) return ok and '' or e");
    }

    managertest::LuaRecorder _lua;
};

const char* const kManager = "local m = ManagerMainExport:getInstance() ";

TEST_F(MainExportBindingTest, GetInstanceFindsOnlyTheMainProcesssManager) {
    EXPECT_EQ("nil", eval("return tostring(ManagerMainExport:getInstance())"));
    {
        Manager otherRole;
        EXPECT_EQ("nil", eval("return tostring(ManagerMainExport:getInstance())"));
    }
    ManagerMain main;
    EXPECT_EQ("userdata true", eval("local m = ManagerMainExport:getInstance() return type(m) "
                                    ".. ' ' .. tostring(m == ManagerMainExport:getInstance())"));
    EXPECT_EQ("ManagerMainExport:getInstance has wrong number of arguments: -1, was expecting 0\n ",
              errorOf("ManagerMainExport.getInstance()"));
    EXPECT_EQ("ManagerMainExport:getInstance has wrong number of arguments: 1, was expecting 0\n ",
              errorOf("ManagerMainExport:getInstance(1)"));
    // The real operations behind the class: no link yet, so nothing to stop or read.
    EXPECT_EQ("true", eval(std::string(kManager) + "return tostring(m:stopTcp())"));
    EXPECT_EQ("", eval(std::string(kManager) + "return m:getCacheData('k')"));
}

TEST_F(MainExportBindingTest, WrongArgumentCountsRaiseTheirText) {
    RecordingExport manager;
    struct Case {
        std::string call;
        std::string method;
        int got;
        int expected;
    };
    const std::vector<Case> cases{
        {"sendMsgByUid(1, 'a')", "sendMsgByUid", 2, 3},
        {"startTcp('127.0.0.1', 1)", "startTcp", 2, 3},
        {"stopTcp(1)", "stopTcp", 1, 0},
        {"registerLuaCallback()", "registerLuaCallback", 0, 1},
        {"createSubProcess({}, 1)", "createSubProcess", 2, 1},
        {"closeSubProcess()", "closeSubProcess", 0, 1},
        {"flashSubProcessWin(1)", "flashSubProcessWin", 1, 2},
        {"setCacheData('k')", "setCacheData", 1, 2},
        {"getCacheData()", "getCacheData", 0, 1},
        {"getCurQuendalNum(1)", "getCurQuendalNum", 1, 0},
        {"flashSelfWin()", "flashSelfWin", 0, 1},
        {"isSubExistByRoomId(1, 2)", "isSubExistByRoomId", 2, 1},
        {"clearSockBuffer(1)", "clearSockBuffer", 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("ManagerMainExport:" + c.method +
                      " has wrong number of arguments: " + std::to_string(c.got) +
                      ", was expecting " + std::to_string(c.expected) + " \n",
                  errorOf(std::string(kManager) + "m:" + c.call))
            << c.call;
    }
    EXPECT_TRUE(manager.calls.empty());
}

TEST_F(MainExportBindingTest, FailedConversionsRaiseTheirTextAndCallNothing) {
    RecordingExport manager;
    struct Case {
        std::string call;
        std::string function;
    };
    const std::vector<Case> cases{
        {"sendMsgByUid({}, 'a', 1)", "sendMsgByUid"},
        {"sendMsgByUid(1, {}, 1)", "sendMsgByUid"},
        {"startTcp('127.0.0.1', 'x', 1)", "startTcp"},
        {"createSubProcess('x')", "createSubProcess"},
        {"closeSubProcess({})", "closeSubProcess"},
        {"flashSubProcessWin(1, {})", "flashSubProcessWin"},
        {"setCacheData({}, 'v')", "setCacheData"},
        {"getCacheData({})", "getCacheData"},
        {"flashSelfWin({})", "flashSelfWin"},
        {"isSubExistByRoomId('x')", "isSubExistByRoomId"},
        {"clearSockBuffer(1, 'y')", "clearSockBuffer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("invalid arguments in function 'lua_MutiWinManager_ManagerMainExport_" +
                      c.function + "'",
                  errorOf(std::string(kManager) + "m:" + c.call))
            << c.call;
    }
    EXPECT_TRUE(manager.calls.empty());
    EXPECT_EQ("invalid 'cobj' in function 'lua_MutiWinManager_ManagerMainExport_stopTcp'",
              errorOf("ManagerMainExport.stopTcp({})"));
}

TEST_F(MainExportBindingTest, ResultsAndConvertedArgumentsReachTheOperations) {
    RecordingExport manager;
    const std::string m = kManager;
    EXPECT_EQ("true true true",
              eval(m + "return tostring(m:startTcp('127.0.0.1', '56000', 4096.9)) "
                       ".. ' ' .. tostring(m:stopTcp()) .. ' ' .. "
                       "tostring(m:createSubProcess({uId = 7, roomId = '3'}))"));
    EXPECT_EQ("true true 3", eval(m + "return tostring(m:flashSubProcessWin(1, 2)) .. ' ' .. "
                                      "tostring(m:isSubExistByRoomId(5)) .. ' ' .. "
                                      "m:getCurQuendalNum()"));
    EXPECT_EQ("3 true", eval(m + "local v = m:getCacheData('k') return #v .. ' ' .. "
                                 "tostring(v == 'v\\0w')"));
    // Functions without a result of their own return the object, so calls chain.
    EXPECT_EQ("true", eval(m + "return tostring(m:closeSubProcess(4):setCacheData('k', 'v')"
                               ":flashSelfWin(true):registerLuaCallback(nil)"
                               ":clearSockBuffer(0, 3):flashSelfWin(nil) == m)"));
    eval(m + "m:registerLuaCallback(function() end)");
    EXPECT_EQ((std::vector<std::string>{
                  "startTcp 127.0.0.1 56000 4096", "stopTcp", "createSubProcess roomId=3 uId=7",
                  "flashSubProcessWin 1 2", "isSubExistByRoomId 5", "getCurQuendalNum",
                  "getCacheData k", "closeSubProcess 4", "setCacheData k v", "flashSelfWin stop",
                  "registerLuaCallback none", "clearSockBuffer 0 3", "flashSelfWin",
                  "registerLuaCallback function"}),
              manager.calls);
}

TEST_F(MainExportBindingTest, SendMsgByUidTakesALengthWithinTheMessage) {
    RecordingExport manager;
    const std::string m = kManager;
    EXPECT_EQ("false false true true",
              eval(m + "return tostring(m:sendMsgByUid(1, 'abc', 4)) .. ' ' .. "
                       "tostring(m:sendMsgByUid(1, 'abc', -1)) .. ' ' .. "
                       "tostring(m:sendMsgByUid(2, 'abc', 2)) .. ' ' .. "
                       "tostring(m:sendMsgByUid(3, 'a\\0b', 3))"));
    EXPECT_EQ(
        (std::vector<std::string>{"sendMsgByUid 2 ab", "sendMsgByUid 3 " + std::string("a\0b", 3)}),
        manager.calls);
}

}  // namespace
