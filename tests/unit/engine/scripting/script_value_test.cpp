// ScriptValue: ownership, copies, and what reaches Lua when a value is pushed.
#include <gtest/gtest.h>

#include <string>

#include "ScriptTestSupport.h"
#include "base/CCRef.h"
#include "scripting/ScriptValue.h"

using cocos2d::Ref;
using cocos2d::ScriptValue;
using cocos2d::ScriptValueArray;
using cocos2d::ScriptValueDict;
using scripttest::luaEval;

namespace {

// Ref's constructor is protected in cocos2d, so a subclass is needed to create a bare counted
// object.
class Counted : public Ref {};

// There is no terminating zero, so these bytes must be passed with a length. Read as C text they
// end after "ab".
const char kFiveBytes[] = {'a', 'b', '\0', 'c', 'd'};

class PushTest : public scripttest::ScriptFixture {
protected:
    // Pushes the value as the global v and evaluates the expression.
    std::string pushAndEval(const ScriptValue& value, const std::string& expression) {
        _stack->pushScriptValue(value);
        // Setting the global also pops the value, so the stack is level again before the
        // evaluation. The next call overwrites v.
        lua_setglobal(_state, "v");
        return luaEval(_state, "return " + expression);
    }
};

TEST_F(PushTest, BytesWithZeroReachLuaWholeButTextStopsAtTheZero) {
    EXPECT_EQ("5", pushAndEval(ScriptValue::fromBytes(kFiveBytes, 5), "#v"));
    EXPECT_EQ("true", pushAndEval(ScriptValue::fromBytes(kFiveBytes, 5), "v == 'ab\\0cd'"));
    // The string handed over holds all five bytes, but a value made as text is pushed only up to
    // its first zero, which leaves 2.
    EXPECT_EQ("2", pushAndEval(ScriptValue::fromString(std::string(kFiveBytes, 5)), "#v"));
}

TEST_F(PushTest, EmptyAndNullTextsGiveTheEmptyString) {
    EXPECT_EQ("true", pushAndEval(ScriptValue::fromBytes(kFiveBytes, 0), "v == ''"));
    EXPECT_EQ("true", pushAndEval(ScriptValue::fromBytes(nullptr, 3), "v == ''"));
    EXPECT_EQ("true", pushAndEval(ScriptValue::fromString(nullptr), "v == ''"));
    // A null pointer cancels the length given with it. Keeping the 3 would invite a later read of
    // three bytes from null.
    EXPECT_EQ(0, ScriptValue::fromBytes(nullptr, 3).getExplicitLength());
}

TEST_F(PushTest, NestedByteStringsKeepEveryByte) {
    ScriptValueDict inner;
    inner["body"] = ScriptValue::fromBytes(kFiveBytes, 5);
    ScriptValueArray list{ScriptValue::fromBytes(kFiveBytes, 5), ScriptValue::fromInt(7)};
    ScriptValueDict dict;
    dict["msg"] = ScriptValue::fromBytes(kFiveBytes, 5);
    dict["inner"] = ScriptValue::fromDict(inner);
    dict["list"] = ScriptValue::fromArray(list);
    dict["msgType"] = ScriptValue::fromInt(10);
    const ScriptValue value = ScriptValue::fromDict(dict);
    // Lua counts from 1, so list[1] is the byte string and list[2] the 7. In order: three lengths
    // of 5 from the three nesting places, the list's size 2, then 7 and 10.
    EXPECT_EQ("5 5 5 2 7 10",
              pushAndEval(value,
                          "table.concat({#v.msg, #v.inner.body, #v.list[1], #v.list, "
                          "v.list[2], v.msgType}, ' ')"));
    EXPECT_EQ("true", pushAndEval(value, "v.inner.body == 'ab\\0cd'"));
}

TEST_F(PushTest, ScalarsKeepTheirKind) {
    EXPECT_EQ("-12", pushAndEval(ScriptValue::fromInt(-12), "v"));
    // 1.5 is exact in binary, so it prints the same after widening to Lua's double. A value such
    // as 0.1f would show extra digits.
    EXPECT_EQ("1.5", pushAndEval(ScriptValue::fromFloat(1.5f), "v"));
    EXPECT_EQ("boolean true", pushAndEval(ScriptValue::fromBool(true),
                                          "type(v) .. ' ' .. "
                                          "tostring(v)"));
}

TEST_F(PushTest, ObjectsArePushedUnderTheirTypeName) {
    auto* object = new Counted();
    // The object now has two references, the one from new and the value's own. The release at the
    // end drops the first, and the value's destructor drops the last.
    const ScriptValue value = ScriptValue::fromObject(object, "cc.Ref");
    EXPECT_EQ("userdata", pushAndEval(value, "type(v)"));
    object->release();  // the value still holds its reference
}

TEST(ScriptValueOwnership, CopiesTakeAndGiveBackAReference) {
    auto* object = new Counted();
    {
        ScriptValue value = ScriptValue::fromObject(object, "cc.Ref");
        EXPECT_EQ(2u, object->getReferenceCount());
        {
            ScriptValue copy(value);
            EXPECT_EQ(3u, object->getReferenceCount());
            EXPECT_EQ("cc.Ref", copy.getObjectTypeName());
            auto& self = copy;
            // Self-assignment must change neither the count nor the object. An assignment that
            // cleared its old content before reading the source would lose the object here.
            copy = self;
            EXPECT_EQ(3u, object->getReferenceCount());
            EXPECT_EQ(object, copy.getObject());
        }
        EXPECT_EQ(2u, object->getReferenceCount());
    }
    // Both values are gone, so only the reference from new is left, and the release below frees
    // the object.
    EXPECT_EQ(1u, object->getReferenceCount());
    object->release();
}

TEST(ScriptValueOwnership, AssigningOverADictFreesItAndCopiesDeeply) {
    ScriptValueDict dict;
    dict["a"] = ScriptValue::fromString("x");
    ScriptValue value = ScriptValue::fromDict(dict);
    const ScriptValue text = ScriptValue::fromBytes("q\0r", 3);
    // The value changes from dict to string. The length 3 has to travel along with the bytes,
    // because without it a push would stop at the zero after q.
    value = text;
    EXPECT_EQ(ScriptValue::Kind::String, value.getKind());
    EXPECT_EQ(std::string("q\0r", 3), value.getString());
    EXPECT_EQ(3, value.getExplicitLength());

    ScriptValue copy = ScriptValue::fromDict(dict);
    ScriptValue deep(copy);
    // The local dict is cleared and the value that deep was copied from is overwritten, so "x" can
    // only come from storage that deep owns itself.
    dict.clear();
    copy = ScriptValue::fromInt(1);
    EXPECT_EQ("x", deep.getDict().at("a").getString());
}

}  // namespace
