#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cocos2d {

class Ref;
class ScriptValue;

// Keys in ascending byte order; pushed to Lua as a table with one field per entry.
using ScriptValueDict = std::map<std::string, ScriptValue>;
// Pushed to Lua as a table with the values at 1..n.
using ScriptValueArray = std::vector<ScriptValue>;

// A value handed from native code to Lua. A string made from bytes keeps its byte count, so that
// a byte string with zero bytes in it reaches Lua whole. A value owns its string, dict, array and
// object type name, and holds one reference on an object; copies are deep.
class ScriptValue {
public:
    enum class Kind : int32_t {
        Int = 0,
        Float = 1,
        Boolean = 2,
        String = 3,
        Dict = 4,
        Array = 5,
        Object = 6
    };

    ScriptValue() = default;  // the int 0
    ScriptValue(const ScriptValue& other);
    ScriptValue(ScriptValue&& other) noexcept;
    ScriptValue& operator=(const ScriptValue& other);
    ScriptValue& operator=(ScriptValue&& other) noexcept;
    ~ScriptValue();

    static ScriptValue fromInt(int32_t value);
    static ScriptValue fromFloat(float value);
    static ScriptValue fromBool(bool value);
    // Handed to Lua as zero-terminated text (explicit length 0).
    static ScriptValue fromString(const std::string& text);
    static ScriptValue fromString(const char* text);  // nullptr gives ""
    // Exactly byteCount bytes, zero bytes included; nullptr or a count below 1 gives "".
    static ScriptValue fromBytes(const void* bytes, int32_t byteCount);
    static ScriptValue fromDict(const ScriptValueDict& dict);
    static ScriptValue fromArray(const ScriptValueArray& array);
    // Retains the object; it is pushed under the Lua type name.
    static ScriptValue fromObject(Ref* object, const char* typeName);

    void copyFrom(const ScriptValue& other);

    Kind getKind() const { return _kind; }
    int32_t getInt() const { return _kind == Kind::Int ? _value.intValue : 0; }
    float getFloat() const { return _kind == Kind::Float ? _value.floatValue : 0.0f; }
    bool getBool() const { return _kind == Kind::Boolean && _value.boolValue; }
    // Empty for other kinds.
    const std::string& getString() const;
    const ScriptValueDict& getDict() const;
    const ScriptValueArray& getArray() const;
    Ref* getObject() const { return _kind == Kind::Object ? _value.objectValue : nullptr; }
    const std::string& getObjectTypeName() const;
    // For strings: 0 = zero-terminated text, otherwise the exact byte count. 0 for other kinds.
    int32_t getExplicitLength() const { return _explicitLength; }

private:
    void reset();

    union Value {
        int32_t intValue;
        float floatValue;
        bool boolValue;
        std::string* stringValue;
        ScriptValueDict* dictValue;
        ScriptValueArray* arrayValue;
        Ref* objectValue;
    };

    Value _value{0};
    Kind _kind = Kind::Int;
    std::string* _objectTypeName = nullptr;
    int32_t _explicitLength = 0;
};

}  // namespace cocos2d
