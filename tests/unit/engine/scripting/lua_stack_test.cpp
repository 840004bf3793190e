// LuaStack: the result rule of callFunction, its message handler, and the call paths over it.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "scripting/LuaBinding.h"

using scripttest::luaEval;

namespace {

// Calls Lua code that succeeds, fails or cannot be called, and checks both the integer that comes
// back and the height of the stack left behind. The helper puts a sentinel under the call, so that
// a value too many or too few is noticed; other tests compare the height directly. Error tests
// capture stderr, where the engine log goes, and define or leave out the global
// __G__ERROR_TRACKBACK__ to see who reports. The later tests reach the same result rule through
// source text, global names and function references.
class CallFunctionTest : public scripttest::ScriptFixture {
protected:
    // Pushes a sentinel, the function of `source` and one argument, calls, and checks that only
    // the sentinel is left.
    int callSource(const std::string& source) {
        lua_pushstring(_state, "sentinel");
        EXPECT_EQ(0, luaL_loadstring(_state, source.c_str()));
        // The one argument, which the case "return ..." gives back as 5.
        lua_pushinteger(_state, 5);
        const int result = _stack->callFunction(1);
        // The function and its argument must be gone, and no result may be left in their place.
        EXPECT_EQ(1, lua_gettop(_state)) << source;
        EXPECT_STREQ("sentinel", lua_tostring(_state, 1));
        lua_settop(_state, 0);
        return result;
    }
};

struct ResultCase {
    const char* source;
    int expected;
};

TEST_F(CallFunctionTest, ReducesTheResultToOneInteger) {
    // Numbers are cut towards zero, strings that read as numbers are converted even with blanks
    // around them, and true counts as 1. Of several results the first one decides, so "return 2,
    // 3" gives 2. Errors give 0 as well, so a caller cannot tell a failure from a plain 0.
    const ResultCase cases[] = {
        {"return 42", 42},    {"return '7'", 7},   {"return ' 12 '", 12}, {"return -3.9", -3},
        {"return true", 1},   {"return false", 0}, {"return", 0},         {"return nil", 0},
        {"return {}", 0},     {"return 'abc'", 0}, {"return 2, 3", 2},    {"return ...", 5},
        {"error('boom')", 0}, {"error({})", 0},    {"return 0x10", 16},
    };
    testing::internal::CaptureStderr();  // the failing cases log their errors
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, callSource(c.source)) << c.source;
    }
    testing::internal::GetCapturedStderr();
}

TEST_F(CallFunctionTest, ANonFunctionIsRemovedWithItsArgumentsAndGivesZero) {
    lua_pushstring(_state, "sentinel");
    // 99 lies where the function belongs. The call has to remove it along with 1 and 2, which
    // takes the height from 4 down to 1.
    lua_pushinteger(_state, 99);
    lua_pushinteger(_state, 1);
    lua_pushinteger(_state, 2);
    EXPECT_EQ(0, _stack->callFunction(2));
    EXPECT_EQ(1, lua_gettop(_state));
}

// The first frame of a traceback: the line after "stack traceback:".
std::string firstFrame(const std::string& traceback) {
    const std::string head = "stack traceback:\n\t";
    const size_t start = traceback.find(head);
    if (start == std::string::npos) {
        return "";
    }
    const size_t begin = start + head.size();
    // Without a further newline find gives npos; npos - begin is still more than the text left, so
    // substr runs to the end.
    return traceback.substr(begin, traceback.find('\n', begin) - begin);
}

struct TracebackCase {
    const char* source;      // fails inside inner()
    const char* firstFrame;  // text the traceback's first frame holds
};

TEST_F(CallFunctionTest, TheGameHandlerIsTheMessageHandlerAndReportsAlone) {
    // Level 2 starts the traceback at the function that raised the error and leaves out the
    // handler's own frame. The result is kept in the global seen for the checks.
    ASSERT_EQ("", scripttest::luaError(_state,
                                       "function __G__ERROR_TRACKBACK__(msg) "
                                       "seen = debug.traceback(msg, 2) return msg end"));
    // Indexing nil fails in inner itself, so inner is the first frame. error is a C function with
    // a frame of its own, so it comes first and inner follows.
    const TracebackCase cases[] = {
        {"local function inner() local t = nil return t.x end inner()", "in function 'inner'"},
        {"local function inner() error('deep failure') end inner()", "in function 'error'"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, callSource(c.source));
        const std::string logged = testing::internal::GetCapturedStderr();
        const std::string seen = luaEval(_state, "return seen");
        EXPECT_NE(std::string::npos, firstFrame(seen).find(c.firstFrame)) << seen;
        EXPECT_NE(std::string::npos, seen.find("in function 'inner'")) << seen;
        // Lua 5.1 writes "[C]: ?" for a C function it cannot name; no such frame may show up in
        // the script's traceback.
        EXPECT_EQ(std::string::npos, seen.find("[C]: ?")) << seen;
        // With a game handler in place the engine adds no report of its own, so an error is not
        // logged twice.
        EXPECT_EQ(std::string::npos, logged.find("[LUA ERROR]")) << logged;
    }
}

TEST_F(CallFunctionTest, WithoutAGameHandlerAnErrorStillGivesZeroAndIsLoggedWithATraceback) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, callSource("local function inner() error('no handler here') end inner()"));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, logged.find("[LUA ERROR]")) << logged;
    EXPECT_NE(std::string::npos, logged.find("no handler here")) << logged;
    // The logged traceback also starts where the error was raised and not in the engine's handler.
    EXPECT_NE(std::string::npos, firstFrame(logged).find("in function 'error'")) << logged;
    EXPECT_NE(std::string::npos, logged.find("in function 'inner'")) << logged;
}

TEST_F(CallFunctionTest, AFailingGameHandlerDoesNotEscapeAndIsLogged) {
    // This handler raises an error of its own. The call still has to return 0, and the log has to
    // name the handler.
    ASSERT_EQ("", scripttest::luaError(_state, "function __G__ERROR_TRACKBACK__() error('x') end"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, callSource("error('first')"));
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, logged.find("[LUA ERROR] __G__ERROR_TRACKBACK__")) << logged;
}

TEST_F(CallFunctionTest, TheCallDepthIsRaisedOnlyDuringTheCall) {
    // A lambda without captures converts to a plain C function. It finds its LuaStack through the
    // state, as it has no other way to reach it.
    lua_pushcfunction(_state, [](lua_State* state) {
        lua_pushinteger(state, cocos2d::LuaStack::fromState(state)->getCallDepth());
        return 1;
    });
    lua_setglobal(_state, "depth");
    EXPECT_EQ(0, _stack->getCallDepth());
    // The script returns the depth seen from inside, so the 1 here is the raised depth and not a
    // success flag.
    EXPECT_EQ(1, _stack->runString("return depth()"));
    EXPECT_EQ(0, _stack->getCallDepth());
    // With no call running there is no script to give the error to, and handleAssert answers
    // false.
    EXPECT_FALSE(_stack->handleAssert("outside"));
}

TEST_F(CallFunctionTest, AnAssertionInsideACallBecomesAScriptError) {
    // The handler's result is ignored because inside a call the assertion surfaces as a Lua error,
    // which the pcall in the script catches.
    lua_pushcfunction(_state, [](lua_State* state) {
        cocos2d::LuaStack::fromState(state)->handleAssert("bad state");
        return 0;
    });
    lua_setglobal(_state, "nativeAssert");
    // The true passed to find asks for a plain search, not a pattern. The script's boolean becomes
    // 1 by the result rule.
    EXPECT_EQ(1, _stack->runString(
                     "local ok, err = pcall(nativeAssert) "
                     "return not ok and err:find('ASSERT FAILED ON LUA EXECUTE: bad state', "
                     "1, true) ~= nil"));
}

TEST_F(CallFunctionTest, RunStringGivesZeroForTextThatDoesNotLoad) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, _stack->runString("return ((("));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, lua_gettop(_state));
    // A failed load must leave the state usable, so a valid text runs right after it.
    EXPECT_EQ(3, _stack->runString("return 1 + 2"));
}

TEST_F(CallFunctionTest, CallGlobalFunctionCallsOnlyFunctions) {
    ASSERT_EQ("", scripttest::luaError(_state, "function seven() return 7 end notAFunction = 3"));
    EXPECT_EQ(7, _stack->callGlobalFunction("seven"));
    // A global of another type and a missing one both give 0 and leave nothing on the stack.
    EXPECT_EQ(0, _stack->callGlobalFunction("notAFunction"));
    EXPECT_EQ(0, _stack->callGlobalFunction("missing"));
    EXPECT_EQ(0, lua_gettop(_state));
}

TEST_F(CallFunctionTest, CallFunctionByRefPassesTheArgumentsAndCutsThemOff) {
    ASSERT_EQ(0, luaL_loadstring(_state, "return function(t) got = t.n return t.n * 2 end"));
    // Running the chunk leaves the inner function on the stack, ready to be referenced.
    ASSERT_EQ(0, lua_pcall(_state, 0, 1, 0));
    const int ref = refLuaFunction(_state, -1);
    // Referencing the same function twice gives two separate numbers.
    const int second = refLuaFunction(_state, -1);
    // From here on only the references keep the function alive.
    lua_pop(_state, 1);
    EXPECT_GT(ref, 0);
    EXPECT_NE(ref, second);

    cocos2d::ScriptValueDict dict;
    // The dictionary becomes the table t with t.n = 21, so the function returns 42.
    dict["n"] = cocos2d::ScriptValue::fromInt(21);
    _stack->pushScriptValueDict(dict);
    EXPECT_EQ(42, _stack->callFunctionByRef(ref, 1));
    EXPECT_EQ(0, lua_gettop(_state));
    EXPECT_EQ("21", luaEval(_state, "return got"));

    removeLuaFunctionRef(_state, ref);
    _stack->pushScriptValueDict(dict);
    // The removed reference gives 0, and the argument pushed for it is still taken off the stack.
    EXPECT_EQ(0, _stack->callFunctionByRef(ref, 1));
    EXPECT_EQ(0, lua_gettop(_state));
    // 0 is not a valid stack index, and the 0 returned stands for "no function"; real references
    // are above 0.
    EXPECT_EQ(0, refLuaFunction(_state, 0));
}

TEST_F(CallFunctionTest, PrintGoesToTheEngineLog) {
    testing::internal::CaptureStderr();
    _stack->runString("print('hello', 3, nil)");
    const std::string logged = testing::internal::GetCapturedStderr();
    // As in Lua's own print, the values are joined by tabs and nil is written out.
    EXPECT_NE(std::string::npos, logged.find("hello\t3\tnil"));
}

}  // namespace
