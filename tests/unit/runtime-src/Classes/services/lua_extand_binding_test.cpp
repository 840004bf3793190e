// The Lua class LuaExtand through its real binding on a real Lua state: registration, the exact
// error texts, the calculator's results, the constant answers, the crash-report user
// information, zip extraction and the description of the machine.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "CrashUserInfo.h"
#include "OddsRequestBuilder.h"
#include "ScriptTestSupport.h"
#include "ZipTestArchive.h"
#include "scripting/LuaBinding.h"
#include "services/LuaExtand.h"
#include "services/LuaExtandBinding.h"
#include "services/OddsCalculator.h"
#include "services/SystemDescription.h"

using scripttest::luaError;
using scripttest::luaEval;

namespace {

// The newline and the blank at the end belong to the expected text, since the messages are
// compared whole.
const char* const kStaticCountError = "%s has wrong number of arguments: %d, was expecting %d\n ";

std::string countError(const char* method, int got, int expected) {
    char text[256];
    snprintf(text, sizeof text, kStaticCountError, method, got, expected);
    return text;
}

// Items go into the Lua source as they are, so a text item must bring its own quotes, while true,
// {} or 0/0 work as expressions.
std::string luaArray(const std::vector<std::string>& items) {
    std::string text = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        text += (i ? ", " : "") + items[i];
    }
    return text + "}";
}

std::string luaArray(const std::vector<int>& numbers) {
    std::vector<std::string> items;
    for (int n : numbers) {
        items.push_back(std::to_string(n));
    }
    return luaArray(items);
}

// Must keep the same separator as kJoinResult, because the tests compare the two texts directly.
std::string joined(const std::vector<int>& numbers) {
    std::ostringstream text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        text << (i ? " " : "") << numbers[i];
    }
    return text.str();
}

// The Lua array of the chunk's result, joined with blanks like joined().
const char* const kJoinResult =
    "local r = %s local t = {} for i = 1, #r do t[i] = tostring(r[i]) end "
    "return #r .. ':' .. table.concat(t, ' ')";

// Returns the length, a colon and the entries, such as "9:0 0 0 0 0 0 0 0 0", so one comparison
// covers both size and content. The chunk must fit into 4096 bytes; snprintf would cut a longer
// one and leave broken Lua.
std::string oddsThroughLua(lua_State* L, const std::string& requestTable) {
    char code[4096];
    snprintf(code, sizeof code, kJoinResult,
             ("LuaExtand:getOddsArray(" + requestTable + ")").c_str());
    return luaEval(L, code);
}

// A Hold'em request with the whole board known: the calculator scores one showdown.
std::vector<int> completeBoardRequest() {
    using namespace odds_test;
    // Seat 3 makes three kings with the king on the board and beats the aces of seat 0 and the
    // king-high of seat 5. The seats have gaps, so a result stored by player order instead of seat
    // would show.
    return OddsRequestBuilder(kHoldem)
        .player(0, cards({"As", "Ah"}))
        .player(3, cards({"Kd", "Kc"}))
        .player(5, cards({"7h", "2c"}))
        .board(cards({"Ks", "9d", "4c", "Jh", "3s"}))
        .numbers();
}

// Gives every test a state with LuaExtand registered in the global module and with known
// crash-report texts.
class LuaExtandBindingTest : public scripttest::ScriptFixture {
protected:
    // The order matters: the base class goes first, the binding layer must be open before a module
    // is declared, and the class is registered between beginModule and endModule. The two marker
    // texts let a test see whether a call wrote to them.
    void SetUp() override {
        ScriptFixture::SetUp();
        openBindingLayer(_state);
        declareModule(_state, nullptr);
        beginModule(_state, nullptr);
        registerLuaExtand(_state);
        endModule(_state);
        crashUserInfo1 = "before1";
        crashUserInfo2 = "before2";
    }
    // The crash-report texts are globals and outlive the fixture, so they are cleared for whatever
    // test runs next.
    void TearDown() override {
        setCrashUserInfo("", "");
        ScriptFixture::TearDown();
    }
};

// Looks up the class's metatable in the registry by name, then its entry in tolua_super, which
// must list cc.Ref as a base. The C++ maps must lead to the same name both from the typeid and
// from the class name.
TEST_F(LuaExtandBindingTest, RegisteredAsAClassDerivedFromRefWithItsTypeNames) {
    EXPECT_EQ(luaEval(_state,
                      "local reg = debug.getregistry() "
                      "return reg.tolua_super[reg['LuaExtand']]['cc.Ref']"),
              "true");
    for (const char* name : {"getOddsArray", "selectPhone", "haveSetScreenOn", "needOffJit",
                             "uncompressDir", "setUserInfo", "getCurOperatinSystemInfo"}) {
        EXPECT_EQ(luaEval(_state, std::string("return type(LuaExtand.") + name + ")"), "function")
            << name;
    }
    EXPECT_EQ(scriptTypeByTypeId[typeid(LuaExtand).name()], "LuaExtand");
    EXPECT_EQ(scriptTypeByClass["LuaExtand"], "LuaExtand");
}

struct ErrorCase {
    const char* code;
    std::string message;
};

// The expected count is the number of stack values less one for the self that a colon passes. A
// dot call with one table therefore reports 0, and one with nothing reports -1. The
// invalid-arguments text belongs to calls whose count is right but whose types are not.
TEST_F(LuaExtandBindingTest, WrongCallsRaiseTheExactErrorTexts) {
    const std::string invalidOdds = "invalid arguments in function 'lua_qd_LuaExtand_getOddsArray'";
    const std::string invalidZip = "invalid arguments in function 'lua_qd_LuaExtand_uncompressDir'";
    const std::string invalidInfo = "invalid arguments in function 'lua_qd_LuaExtand_setUserInfo'";
    const ErrorCase cases[] = {
        // A dot instead of a colon: the request is the only value on the stack.
        {"LuaExtand.getOddsArray({1, 2})", countError("LuaExtand:getOddsArray", 0, 1)},
        {"LuaExtand:getOddsArray()", countError("LuaExtand:getOddsArray", 0, 1)},
        {"LuaExtand:getOddsArray({}, {})", countError("LuaExtand:getOddsArray", 2, 1)},
        {"LuaExtand.getOddsArray()", countError("LuaExtand:getOddsArray", -1, 1)},
        {"LuaExtand:getOddsArray(5)", invalidOdds},
        {"LuaExtand:getOddsArray('1,2')", invalidOdds},
        {"LuaExtand:getOddsArray(nil)", invalidOdds},
        {"LuaExtand:selectPhone(1)", countError("LuaExtand:selectPhone", 1, 0)},
        {"LuaExtand:haveSetScreenOn(true)", countError("LuaExtand:haveSetScreenOn", 1, 0)},
        {"LuaExtand:needOffJit(1, 2)", countError("LuaExtand:needOffJit", 2, 0)},
        {"LuaExtand:uncompressDir('a.zip')", countError("LuaExtand:uncompressDir", 1, 2)},
        {"LuaExtand.uncompressDir('a.zip', 'out/')", countError("LuaExtand:uncompressDir", 1, 2)},
        {"LuaExtand:uncompressDir({}, 'out/')", invalidZip},
        {"LuaExtand:uncompressDir('a.zip', true)", invalidZip},
        {"LuaExtand:setUserInfo('12345')", countError("LuaExtand:setUserInfo", 1, 2)},
        {"LuaExtand:setUserInfo('a', 'b', 'c')", countError("LuaExtand:setUserInfo", 3, 2)},
        {"LuaExtand:setUserInfo({}, 'room')", invalidInfo},
        {"LuaExtand:setUserInfo('12345', false)", invalidInfo},
        {"LuaExtand:getCurOperatinSystemInfo({})",
         countError("LuaExtand:getCurOperatinSystemInfo", 1, 0)},
    };
    for (const ErrorCase& c : cases) {
        // The code is added to the failure message, as many cases share the same expected text.
        EXPECT_EQ(luaError(_state, c.code), c.message) << c.code;
    }
    // No failed call touched the crash-report texts.
    EXPECT_EQ(crashUserInfo1, "before1");
    EXPECT_EQ(crashUserInfo2, "before2");
}

// Compares the path through Lua with a direct call on the same numbers.
TEST_F(LuaExtandBindingTest, CompleteBoardRequestAgreesWithTheCalculator) {
    const std::vector<int> request = completeBoardRequest();
    const std::vector<int> expected = OddsCalculator::getOddsArray(request);
    ASSERT_EQ(expected.size(), 9u);
    // One seat wins the known board outright, so the three shares add up to 100. This keeps the
    // comparison below from passing on two equally empty results.
    EXPECT_EQ(expected[0] + expected[3] + expected[5], 100) << joined(expected);
    EXPECT_EQ(oddsThroughLua(_state, luaArray(request)), "9:" + joined(expected));
}

// The binding must skip such entries without leaving holes; a hole would shift every later field
// of the request, and the result would differ from the direct call.
TEST_F(LuaExtandBindingTest, EntriesThatAreNoNumbersAreLeftOutAndTheRestMoveDown) {
    const std::vector<int> request = completeBoardRequest();
    std::vector<std::string> items;
    for (int n : request) {
        items.push_back(std::to_string(n));
    }
    // A numeric text still counts as a number.
    items[1] = "'" + items[1] + "'";
    // Inserted in ascending positions, so a later insertion does not move an earlier one: the
    // strays end up at 2, 40 and 50. The text is quoted but not numeric, unlike the one above.
    items.insert(items.begin() + 2, "'x'");
    items.insert(items.begin() + 40, "true");
    items.insert(items.begin() + 50, "{}");
    EXPECT_EQ(oddsThroughLua(_state, luaArray(items)),
              "9:" + joined(OddsCalculator::getOddsArray(request)));
}

// The first part adds a fraction to every entry and expects the result of the whole numbers.
// Truncation goes toward zero, so -1.75 becomes -1, where rounding down would give -2.
TEST_F(LuaExtandBindingTest, NumbersAreTruncatedAndThoseBeyondTheIntRangeAreInvalid) {
    std::vector<int> request = completeBoardRequest();
    std::vector<std::string> items;
    for (int n : request) {
        items.push_back(std::to_string(n) + ".75");
    }
    EXPECT_EQ(oddsThroughLua(_state, luaArray(items)),
              "9:" + joined(OddsCalculator::getOddsArray(request)));

    // A card 2^32 away from a valid one is no card (wrapping would make it that card); NaN and
    // the infinities are none either.
    const struct {
        // The same number twice, as a Lua expression and as a double. Sums near 2 to the 32nd are
        // exact in a double, so both sides start from equal values.
        std::string lua;
        double value;
    } beyond[] = {{"4294967296 + " + std::to_string(request[0]), 4294967296.0 + request[0]},
                  {"-4294967296 + " + std::to_string(request[0]), -4294967296.0 + request[0]},
                  {"0/0", NAN},
                  {"1/0", INFINITY}};
    for (const auto& b : beyond) {
        // Only the first entry changes; the others keep their fractions, which the part above has
        // shown to be harmless.
        std::vector<std::string> changed = items;
        changed[0] = b.lua;
        std::vector<int> expected = request;
        // The direct call needs an int, so the value goes through the calculator's own conversion,
        // and the assertion pins the outcome to INT_MIN.
        expected[0] = OddsCalculator::requestInt(b.value);
        ASSERT_EQ(expected[0], INT_MIN);
        EXPECT_EQ(oddsThroughLua(_state, luaArray(changed)),
                  "9:" + joined(OddsCalculator::getOddsArray(expected)))
            << b.lua;
    }
}

// The first line ties the binding to the calculator, the second fixes the actual answer, so the
// two cannot drift together unnoticed.
TEST_F(LuaExtandBindingTest, RefusedAndEmptyRequestsGiveNineZeros) {
    EXPECT_EQ(oddsThroughLua(_state, "{}"), "9:" + joined(OddsCalculator::getOddsArray({})));
    EXPECT_EQ(oddsThroughLua(_state, "{}"), "9:0 0 0 0 0 0 0 0 0");
}

// Compared inside Lua, so that a value which is merely truthy, such as 1, or a nil in place of
// false fails.
TEST_F(LuaExtandBindingTest, ConstantAnswers) {
    EXPECT_EQ(luaEval(_state, "return LuaExtand:haveSetScreenOn() == true"), "true");
    EXPECT_EQ(luaEval(_state, "return LuaExtand:needOffJit() == false"), "true");
}

// A colon call returns the class itself, as that is its first value. With a dot the first text
// takes the place of self, comes back unchanged and is stored in neither global; the number 1024
// is accepted as a text.
TEST_F(LuaExtandBindingTest, SetUserInfoSetsBothTextsAndReturnsTheFirstValue) {
    EXPECT_EQ(luaEval(_state, "return LuaExtand:setUserInfo('12345', 'room') == LuaExtand"),
              "true");
    EXPECT_EQ(crashUserInfo1, "12345");
    EXPECT_EQ(crashUserInfo2, "room");

    EXPECT_EQ(luaEval(_state, "return LuaExtand.setUserInfo('first', 1024, 'guest')"), "first");
    EXPECT_EQ(crashUserInfo1, "1024");
    EXPECT_EQ(crashUserInfo2, "guest");

    // Of each text, the part before its first zero byte.
    EXPECT_EQ(luaError(_state, "LuaExtand:setUserInfo('ab\\0cd', '\\0rest')"), "");
    EXPECT_EQ(crashUserInfo1, "ab");
    EXPECT_EQ(crashUserInfo2, "");
}

// The entry lies in a subdirectory that does not exist beforehand, so its size also shows that the
// directory was created. A missing archive answers false and raises no Lua error.
TEST_F(LuaExtandBindingTest, UncompressDirUnpacksAnArchive) {
    const std::string archive = _dir / "a.zip";
    ASSERT_TRUE(ziptest::writeZip(archive, {{"x/y.txt", std::string(20000, 'y')}}));
    EXPECT_EQ(luaEval(_state, "return LuaExtand:uncompressDir('" + archive + "', '" +
                                  (_dir / "out/") + "')"),
              "true");
    EXPECT_EQ(std::filesystem::file_size(_dir / "out/x/y.txt"), 20000u);
    EXPECT_EQ(luaEval(_state, "return LuaExtand:uncompressDir('" + (_dir / "missing.zip") + "', '" +
                                  (_dir / "out2/") + "')"),
              "false");
}

// The keys are counted as well as read, so an additional field would fail the test: 2 keys and two
// strings give "2stringstring".
TEST_F(LuaExtandBindingTest, SystemInfoIsATableOfTheTwoTexts) {
    EXPECT_EQ(luaEval(_state,
                      "local info = LuaExtand:getCurOperatinSystemInfo() local n = 0 "
                      "for _ in pairs(info) do n = n + 1 end "
                      "return n .. type(info.os_name) .. type(info.cpu_type)"),
              "2stringstring");
    // The texts depend on the machine that runs the test, so they are compared with the C++
    // functions and not with fixed strings.
    EXPECT_EQ(luaEval(_state, "return LuaExtand:getCurOperatinSystemInfo().os_name"), getOsName());
    EXPECT_EQ(luaEval(_state, "return LuaExtand:getCurOperatinSystemInfo().cpu_type"),
              getCpuBrand());
}

}  // namespace
