// The two script classes as the scripts of a main process and of its room meet them: argument
// counts and conversions refused with their exact texts, the instance only in its own role,
// and the methods without a result of their own giving back the object.
#include "MultiTableTest.h"

using e2e::HostProcess;
using e2e::MultiTableTest;

namespace {

// One call and the outcome it must have. The call is pasted after "return" by runCases, so it has
// to be an expression, not a statement.
struct ErrorCase {
    std::string call;      // a Lua expression
    std::string expected;  // the error text, or "ok"
};

// The error text as the fixture's q() quotes it.
std::string quoted(const std::string& text) {
    std::string result = "\"";
    // The kept characters must match the pattern in q(), or expected and real lines differ; a line
    // end becomes \010 on both sides. The loop variable is unsigned because isalnum and ispunct
    // are undefined for negative values. q() shortens texts over 200 bytes and this does not, so
    // expected texts must stay within that length.
    for (unsigned char c : text) {
        if (std::isalnum(c) || std::ispunct(c) || c == ' ') {
            result += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03u", c);
            result += escaped;
        }
    }
    return result + "\"";
}

// For stopTcp with one argument the text ends in "1, was expecting 0", a blank and a line end,
// which the output shows as a blank and \010. The blank matters, since lines are compared whole.
std::string countError(const std::string& method, int given, int expected) {
    return method + " has wrong number of arguments: " + std::to_string(given) +
           ", was expecting " + std::to_string(expected) + " \n";
}
// The static functions' text puts its blank after the line end.
std::string staticCountError(const std::string& method, int given) {
    // given can be -1: a dot call without arguments leaves out even the class, so the reported
    // count is one below zero.
    return method + " has wrong number of arguments: " + std::to_string(given) +
           ", was expecting 0\n ";
}
// Carries no counts and no line end, unlike the two texts above; closeSubProcess of the main class
// gives 'lua_MutiWinManager_ManagerMainExport_closeSubProcess'.
std::string conversionError(const std::string& cls, const std::string& function) {
    return "invalid arguments in function 'lua_MutiWinManager_" + cls + "_" + function + "'";
}

const std::vector<ErrorCase>& mainCases() {
    static const std::string c = "ManagerMainExport";
    // The position in this list is the case number in the output. The script and the expected
    // lines are both built from it, so a case can be added anywhere without renumbering. The list
    // is static, so the returned reference stays valid and it is built once.
    static const std::vector<ErrorCase> cases = {
        {"M:sendMsgByUid(5, 'a')", countError(c + ":sendMsgByUid", 2, 3)},
        {"M:sendMsgByUid({}, 'a', 1)", conversionError(c, "sendMsgByUid")},
        {"M:startTcp('127.0.0.1', 1)", countError(c + ":startTcp", 2, 3)},
        {"M:startTcp({}, 1, 1)", conversionError(c, "startTcp")},
        {"M:stopTcp(1)", countError(c + ":stopTcp", 1, 0)},
        {"M:registerLuaCallback()", countError(c + ":registerLuaCallback", 0, 1)},
        {"M:createSubProcess()", countError(c + ":createSubProcess", 0, 1)},
        {"M:createSubProcess('uId:1')", conversionError(c, "createSubProcess")},
        {"M:closeSubProcess(1, 2)", countError(c + ":closeSubProcess", 2, 1)},
        {"M:closeSubProcess({})", conversionError(c, "closeSubProcess")},
        {"M:flashSubProcessWin(1)", countError(c + ":flashSubProcessWin", 1, 2)},
        {"M:flashSubProcessWin(1, 'x')", conversionError(c, "flashSubProcessWin")},
        {"M:setCacheData('k')", countError(c + ":setCacheData", 1, 2)},
        {"M:setCacheData('k', {})", conversionError(c, "setCacheData")},
        {"M:getCacheData()", countError(c + ":getCacheData", 0, 1)},
        {"M:getCacheData({})", conversionError(c, "getCacheData")},
        {"M:getCurQuendalNum(1)", countError(c + ":getCurQuendalNum", 1, 0)},
        {"M:flashSelfWin()", countError(c + ":flashSelfWin", 0, 1)},
        {"M:flashSelfWin(1)", conversionError(c, "flashSelfWin")},
        {"M:isSubExistByRoomId()", countError(c + ":isSubExistByRoomId", 0, 1)},
        {"M:isSubExistByRoomId({})", conversionError(c, "isSubExistByRoomId")},
        {"M:clearSockBuffer(1)", countError(c + ":clearSockBuffer", 1, 2)},
        {"M:clearSockBuffer(1, {})", conversionError(c, "clearSockBuffer")},
        {"ManagerMainExport:getInstance(1)", staticCountError(c + ":getInstance", 1)},
        {"ManagerMainExport.getInstance()", staticCountError(c + ":getInstance", -1)},
        // Numeric text converts; nil is an empty string and a false boolean.
        {"M:isSubExistByRoomId('3')", "ok"},
        {"M:getCacheData(nil)", "ok"},
        {"M:flashSelfWin(nil)", "ok"},
    };
    return cases;
}

const std::vector<ErrorCase>& roomCases() {
    static const std::string c = "ManagerSubExport";
    // The accepted setUId call passes 5, the uId the room was started with, so the room keeps the
    // number under which the test addresses it later.
    static const std::vector<ErrorCase> cases = {
        {"S:sendMsgToMain('a')", countError(c + ":sendMsgToMain", 1, 2)},
        {"S:sendMsgToMain({}, 1)", conversionError(c, "sendMsgToMain")},
        {"S:startTcp('127.0.0.1')", countError(c + ":startTcp", 1, 2)},
        {"S:startTcp('127.0.0.1', {})", conversionError(c, "startTcp")},
        {"S:stopTcp(1)", countError(c + ":stopTcp", 1, 0)},
        {"S:setUId()", countError(c + ":setUId", 0, 1)},
        {"S:setUId('x')", conversionError(c, "setUId")},
        {"S:registerLuaCallback(1, 2)", countError(c + ":registerLuaCallback", 2, 1)},
        {"ManagerSubExport:getStartUpParams(1)", staticCountError(c + ":getStartUpParams", 1)},
        {"ManagerSubExport.getStartUpParams()", staticCountError(c + ":getStartUpParams", -1)},
        {"S:setCacheData({}, 'v')", conversionError(c, "setCacheData")},
        {"S:setCacheData('k', 'v', 'w')", countError(c + ":setCacheData", 3, 2)},
        {"S:getCacheData()", countError(c + ":getCacheData", 0, 1)},
        {"S:getCacheData({})", conversionError(c, "getCacheData")},
        {"S:flashSelfWin()", countError(c + ":flashSelfWin", 0, 1)},
        {"S:flashSelfWin('yes')", conversionError(c, "flashSelfWin")},
        {"ManagerSubExport:getInstance(1)", staticCountError(c + ":getInstance", 1)},
        {"ManagerSubExport.getInstance()", staticCountError(c + ":getInstance", -1)},
        {"S:setUId('5')", "ok"},
    };
    return cases;
}

// Lua that says one line per case: "case <n> <ok or the quoted error>".
std::string runCases(const std::vector<ErrorCase>& cases) {
    std::string lua;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Case 0 of the main list becomes say('case 0', try(function() return M:sendMsgByUid(5,
        // 'a') end)). The function delays the call until try runs it under pcall; called directly,
        // the first refused case would stop the script before it says up.
        lua += "say('case " + std::to_string(i) + "', try(function() return " + cases[i].call +
               " end))\n";
    }
    return lua;
}

std::string expectedLine(const std::vector<ErrorCase>& cases, size_t i) {
    const std::string& text = cases[i].expected;
    // try gives a bare ok for success and a quoted text for an error, so an error whose message
    // was the word ok would still not match.
    return "case " + std::to_string(i) + " " + (text == "ok" ? text : quoted(text));
}

// Adds nothing to the fixture; TEST_F uses the class name as the name of the test suite.
class BindingTest : public MultiTableTest {};

TEST_F(BindingTest, BothClassesRefuseWrongCountsAndConversionsWithTheirTexts) {
    // Main process and room run this same script, and the prelude leaves M nil in the room, so
    // each takes its own branch. The room is created before the main cases, which therefore run
    // while it is starting.
    writeMainScript("if M then M:createSubProcess({uId = '5', roomId = '6'})\n" +
                    runCases(mainCases()) + "elseif S then\n" + runCases(roomCases()) + "end\n");
    HostProcess& main = startGame();
    ASSERT_TRUE(waitForRoomReady(main, "5")) << main.console();
    // startGame has already waited for "main up", which the script says after its last case, so
    // the main process's lines are complete here.
    std::vector<std::string> mainLines = linesOf(main, "main");
    std::vector<std::string> roomLines = linesOf(main, "room5");
    for (size_t i = 0; i < mainCases().size(); ++i) {
        // The count must be one: a missing line means a different text or a case that never ran.
        // The call is added to the failure message because the line itself shows just a number.
        EXPECT_EQ(e2e::countOf(mainLines, expectedLine(mainCases(), i)), 1)
            << mainCases()[i].call << "\n"
            << main.console();
    }
    for (size_t i = 0; i < roomCases().size(); ++i) {
        EXPECT_EQ(e2e::countOf(roomLines, expectedLine(roomCases(), i)), 1)
            << roomCases()[i].call << "\n"
            << main.console();
    }
    // Nothing refused reached the manager: the room is reachable.
    ASSERT_TRUE(command(main, "say('sent', tostring(M:sendMsgByUid(5, 'x', 1)))"));
    // The room's default on_room sends the message back, so this line proves both directions. The
    // keys are in sorted order, and uId is a number here although the room was created with the
    // text '5'.
    EXPECT_TRUE(waitForLine(main, "main", "got msgType=10 length=1 msg=\"x\" uId=5"))
        << main.console();
}

TEST_F(BindingTest, EachInstanceExistsInItsOwnRoleAndMethodsWithoutAResultGiveTheObject) {
    // rawequal asks for the very same object and bypasses any __eq of the class. The numbers 12345
    // and -1 are neither the room's uId 5 nor its roomId 6, so closing and clearing do not touch
    // the room the test still waits for.
    writeMainScript(R"lua(
local function same(a, b) return tostring(rawequal(a, b)) end
if M then
  M:createSubProcess({uId = '5', roomId = '6'})
  say('instances', tostring(ManagerSubExport:getInstance()), type(M),
      describe(ManagerSubExport:getStartUpParams()) == '' and 'no params' or 'params')
  say('chained', same(M:setCacheData('k', 'a\0b'), M), same(M:closeSubProcess(12345), M),
      same(M:flashSelfWin(true), M), same(M:clearSockBuffer(-1, 1), M),
      same(M:registerLuaCallback(main_callback), M))
  say('zero bytes kept', q(M:getCacheData('k')))
elseif S then
  say('instances', tostring(ManagerMainExport:getInstance()))
  say('chained', same(S:setUId(5), S), same(S:setCacheData('r', 'v'), S),
      same(S:flashSelfWin(true), S), same(S:registerLuaCallback(room_callback), S))
end
)lua");
    HostProcess& main = startGame();
    // The callbacks registered again report the hello.
    ASSERT_TRUE(waitForRoomReady(main, "5")) << main.console();
    std::vector<std::string> mainLines = linesOf(main, "main");
    // "no params" needs an empty table from getStartUpParams in the main process; with nil,
    // describe would raise an error and the line would be missing.
    EXPECT_EQ(e2e::countOf(mainLines, "instances nil userdata no params"), 1) << main.console();
    // One true for each of the five chained calls, in the order of the script.
    EXPECT_EQ(e2e::countOf(mainLines, "chained true true true true true"), 1) << main.console();
    // All three bytes must come back; a value handled as a zero-terminated string would end after
    // the a.
    EXPECT_EQ(e2e::countOf(mainLines, "zero bytes kept \"a\\000b\""), 1) << main.console();
    std::vector<std::string> roomLines = linesOf(main, "room5");
    EXPECT_EQ(e2e::countOf(roomLines, "instances nil"), 1) << main.console();
    // The room chains four calls, so four answers are expected, read from the main process's
    // output, where the room's lines appear under room5.
    EXPECT_EQ(e2e::countOf(roomLines, "chained true true true true"), 1) << main.console();
}

}  // namespace
