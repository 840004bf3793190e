// The binding layer: checked object lookup and the conversions of Lua arguments.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "scripting/LuaBinding.h"
#include "scripting/LuaBindingSupport.h"

namespace {

// Checks the layer under the bindings: which native pointer a Lua value yields, how Lua values
// become C++ values, and what text the failure helpers produce. Most tests push a value and hand
// its stack index straight to a conversion, which returns whether it accepted the value and writes
// the result through a pointer. Pushed values mostly stay on the stack, so a test relies on the
// index it was given and not on an empty stack.
class LuaBindingTest : public scripttest::ScriptFixture {
protected:
    // Evaluates the expression and leaves its value on the stack.
    int push(const std::string& expression) {
        // The added "return" turns the expression into a chunk with one result, so the top index
        // is that of the value.
        EXPECT_EQ(0, luaL_dostring(_state, ("return " + expression).c_str()));
        return lua_gettop(_state);
    }
};

// One struct serves for three Lua classes, because their relation exists only in the registered
// type names and not in C++.
struct Base {
    int tag = 1;
};

TEST_F(LuaBindingTest, ToUserTypeFindsOnlyObjectsOfTheClassOrItsDerivedClasses) {
    openBindingLayer(_state);
    declareModule(_state, nullptr);
    beginModule(_state, nullptr);
    // The type names are registered before the classes that use them, and test.Base before
    // test.Derived, which names it as its base.
    registerUserType(_state, "test.Base");
    registerUserType(_state, "test.Derived");
    registerUserType(_state, "test.Other");
    registerClass(_state, "Base", "test.Base", "cc.Ref", nullptr);
    registerClass(_state, "Derived", "test.Derived", "test.Base", nullptr);
    registerClass(_state, "Other", "test.Other", "cc.Ref", nullptr);
    endModule(_state);
    Base base;
    Base derived;
    Base other;
    // These three objects keep the indices 1 to 3 for the rest of the test.
    pushUserType(_state, &base, "test.Base");
    pushUserType(_state, &derived, "test.Derived");
    pushUserType(_state, &other, "test.Other");
    // The lookup goes up the chain of bases, so the derived object is found as test.Base and as
    // cc.Ref. It does not go down to a derived class or across to an unrelated one.
    EXPECT_EQ(&base, toUserType(_state, 1, "test.Base"));
    EXPECT_EQ(&derived, toUserType(_state, 2, "test.Base"));
    EXPECT_EQ(&derived, toUserType(_state, 2, "cc.Ref"));
    EXPECT_EQ(nullptr, toUserType(_state, 1, "test.Derived"));
    EXPECT_EQ(nullptr, toUserType(_state, 3, "test.Base"));
    pushUserType(_state, &base, "test.Base");
    EXPECT_TRUE(lua_rawequal(_state, 1, -1));  // the same userdata for the same object
    // A type name that was not registered gives nil instead of an object.
    pushUserType(_state, &base, "test.Unknown");
    EXPECT_TRUE(lua_isnil(_state, -1));
    // Drops what was pushed after the three objects.
    lua_settop(_state, 3);
    // "Base" is the class table itself, which must not pass for an object of the class.
    for (const char* plain : {"nil", "1", "'text'", "{}", "Base", "print"}) {
        push(plain);
        EXPECT_EQ(nullptr, toUserType(_state, -1, "test.Base")) << plain;
        lua_pop(_state, 1);
    }
    // The same userdata is still at index 1; detaching makes it yield null from now on.
    detachUserType(_state, &base, "test.Base");
    EXPECT_EQ(nullptr, toUserType(_state, 1, "test.Base"));
}

TEST_F(LuaBindingTest, StringConversionTakesBytesNumbersAndNil) {
    std::string out = "unchanged";
    EXPECT_TRUE(luaToString(_state, push("'a\\0b'"), &out, "t"));
    EXPECT_EQ(std::string("a\0b", 3), out);
    EXPECT_TRUE(luaToString(_state, push("12"), &out, "t"));
    EXPECT_EQ("12", out);
    // lua_tolstring changes a number on the stack into a string, so this shows that the conversion
    // worked on a copy.
    EXPECT_EQ(LUA_TNUMBER, lua_type(_state, -1));  // the argument itself stays a number
    EXPECT_TRUE(luaToString(_state, push("nil"), &out, "t"));
    EXPECT_EQ("", out);
    // Set again so that the last check can show that a refused value leaves the output alone.
    out = "unchanged";
    for (const char* refused : {"{}", "true", "print"}) {
        EXPECT_FALSE(luaToString(_state, push(refused), &out, "t")) << refused;
    }
    EXPECT_EQ("unchanged", out);
}

TEST_F(LuaBindingTest, NumberAndBooleanConversions) {
    int value = 0;
    // Fractions are cut towards zero, so -7.9 gives -7, and a string that reads as a number is
    // accepted.
    EXPECT_TRUE(luaToInt32(_state, push("-7.9"), &value, "t"));
    EXPECT_EQ(-7, value);
    EXPECT_TRUE(luaToInt32(_state, push("'42'"), &value, "t"));
    EXPECT_EQ(42, value);
    // 4294967295 is 2^32 - 1; its low 32 bits are all ones, which as a signed value is -1.
    EXPECT_TRUE(luaToInt32(_state, push("4294967295"), &value, "t"));
    EXPECT_EQ(-1, value);
    // Unlike the string and boolean conversions, this one refuses nil.
    EXPECT_FALSE(luaToInt32(_state, push("nil"), &value, "t"));
    EXPECT_FALSE(luaToInt32(_state, push("'x'"), &value, "t"));
    bool flag = true;
    EXPECT_TRUE(luaToBoolean(_state, push("nil"), &flag, "t"));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(luaToBoolean(_state, push("true"), &flag, "t"));
    EXPECT_TRUE(flag);
    // Lua counts 1 as true in a condition, but the conversion takes no numbers.
    EXPECT_FALSE(luaToBoolean(_state, push("1"), &flag, "t"));
}

TEST_F(LuaBindingTest, StringMapCopiesNumericKeysInsteadOfConvertingThemInPlace) {
    std::map<std::string, std::string> map;
    // lua_next needs the key it returned unchanged to find the next one, so turning 1 or 2.5 into
    // a string in place would upset the walk. The table value and the boolean key are left out
    // without failing the conversion.
    const int idx = push(
        "{uId = 34, roomId = '12', [1] = 'one', [2.5] = 'x', skip = {}, "
        "[true] = 'b', name = 'a\\0b'}");
    ASSERT_TRUE(luaToStringMap(_state, idx, &map, "t"));
    const std::map<std::string, std::string> expected{{"uId", "34"},
                                                      {"roomId", "12"},
                                                      {"1", "one"},
                                                      {"2.5", "x"},
                                                      {"name", std::string("a\0b", 3)}};
    EXPECT_EQ(expected, map);
    EXPECT_EQ("true", scripttest::luaEval(_state, "return true"));
    EXPECT_FALSE(luaToStringMap(_state, push("'text'"), &map, "t"));
}

TEST_F(LuaBindingTest, IntArrayTakesEntriesInOrderAndLeavesOutTheOthers) {
    std::vector<int> values;
    ASSERT_TRUE(luaToIntArray(_state, push("{5, 'x', 7.8, '9', true, -2}"), &values, "t"));
    // 'x' and true drop out and leave no gap; 7.8 is cut to 7 and '9' is read as a number.
    EXPECT_EQ((std::vector<int>{5, 7, 9, -2}), values);
    EXPECT_FALSE(luaToIntArray(_state, push("3"), &values, "t"));
}

int countError(lua_State* L) {
    // The 1 and 2 are the given and the expected count. They are passed in, not measured, so the
    // text says 1 although the script calls countError() with no argument.
    return cocos2d::failWrongArgumentCount(L, "X:y", 1, 2);
}

int bindingError(lua_State* L) {
    return cocos2d::failInvalidArguments(L, "lua_X_y");
}

int objectError(lua_State* L) {
    return cocos2d::failInvalidObject(L, "lua_X_y");
}

TEST_F(LuaBindingTest, ErrorsCarryExactlyTheirText) {
    // The failing functions are registered through luaBinding, the template that wraps each of
    // them as a Lua function.
    lua_register(_state, "countError", cocos2d::luaBinding<countError>);
    lua_register(_state, "bindingError", cocos2d::luaBinding<bindingError>);
    lua_register(_state, "objectError", cocos2d::luaBinding<objectError>);
    EXPECT_EQ("X:y has wrong number of arguments: 1, was expecting 2 \n",
              scripttest::luaError(_state, "countError()"));
    EXPECT_EQ("invalid arguments in function 'lua_X_y'",
              scripttest::luaError(_state, "bindingError()"));
    EXPECT_EQ("invalid 'cobj' in function 'lua_X_y'",
              scripttest::luaError(_state, "objectError()"));
}

}  // namespace
