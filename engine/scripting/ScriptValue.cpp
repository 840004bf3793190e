/*
 * Creates, copies, moves and frees a tagged union in which the kind decides which member may be
 * read and what has to be freed. The factories start from the int 0 and set an owning kind only
 * once its contents exist. Copies go through copyFrom, while the destructor and both assignments
 * release the old contents through reset. The int 0 owns nothing, and both a reset and a
 * moved-from value are left in that state.
 */
#include "scripting/ScriptValue.h"

#include <memory>
#include <utility>

#include "base/CCRef.h"

namespace cocos2d {
namespace {

// The getters return references, so a value of another kind needs an empty object that outlives
// the call.
const std::string kEmptyString;
const ScriptValueDict kEmptyDict;
const ScriptValueArray kEmptyArray;

}  // namespace

ScriptValue::ScriptValue(const ScriptValue& other) {
    copyFrom(other);
}

// Takes over the pointers without allocating or retaining. The source must then be turned into the
// int 0, or both destructors would free the same contents.
ScriptValue::ScriptValue(ScriptValue&& other) noexcept
    : _value(other._value),
      _kind(other._kind),
      _objectTypeName(other._objectTypeName),
      _explicitLength(other._explicitLength) {
    other._value.intValue = 0;
    other._kind = Kind::Int;
    other._objectTypeName = nullptr;
    other._explicitLength = 0;
}

ScriptValue& ScriptValue::operator=(const ScriptValue& other) {
    // Without this test a self-assignment would free the contents in reset and then copy from
    // them.
    if (this != &other) {
        reset();
        copyFrom(other);
    }
    return *this;
}

ScriptValue& ScriptValue::operator=(ScriptValue&& other) noexcept {
    if (this != &other) {
        reset();
        // After reset this value is the int 0, so the swaps hand exactly that to the source and
        // its destructor has nothing to free.
        std::swap(_value, other._value);
        std::swap(_kind, other._kind);
        std::swap(_objectTypeName, other._objectTypeName);
        std::swap(_explicitLength, other._explicitLength);
    }
    return *this;
}

ScriptValue::~ScriptValue() {
    reset();
}

ScriptValue ScriptValue::fromInt(int32_t value) {
    ScriptValue result;
    result._value.intValue = value;
    return result;
}

ScriptValue ScriptValue::fromFloat(float value) {
    ScriptValue result;
    result._kind = Kind::Float;
    result._value.floatValue = value;
    return result;
}

ScriptValue ScriptValue::fromBool(bool value) {
    ScriptValue result;
    result._kind = Kind::Boolean;
    result._value.boolValue = value;
    return result;
}

ScriptValue ScriptValue::fromString(const std::string& text) {
    ScriptValue result;
    // The allocation comes before the kind is set. If it throws, result is still an int and its
    // destructor does not delete a pointer that was never assigned.
    result._value.stringValue = new std::string(text);
    result._kind = Kind::String;
    return result;
}

ScriptValue ScriptValue::fromString(const char* text) {
    return fromString(std::string(text != nullptr ? text : ""));
}

ScriptValue ScriptValue::fromBytes(const void* bytes, int32_t byteCount) {
    // A negative count must not reach the string constructor, where it would convert to a huge
    // size. The empty result has explicit length 0.
    if (bytes == nullptr || byteCount <= 0) {
        return fromString(std::string());
    }
    ScriptValue result;
    result._value.stringValue = new std::string(static_cast<const char*>(bytes), byteCount);
    result._kind = Kind::String;
    // Tells this value apart from plain text: the bytes 'a', 0, 'b' get length 3, while fromString
    // leaves 0.
    result._explicitLength = byteCount;
    return result;
}

ScriptValue ScriptValue::fromDict(const ScriptValueDict& dict) {
    ScriptValue result;
    result._value.dictValue = new ScriptValueDict(dict);
    result._kind = Kind::Dict;
    return result;
}

ScriptValue ScriptValue::fromArray(const ScriptValueArray& array) {
    ScriptValue result;
    result._value.arrayValue = new ScriptValueArray(array);
    result._kind = Kind::Array;
    return result;
}

ScriptValue ScriptValue::fromObject(Ref* object, const char* typeName) {
    ScriptValue result;
    // The only allocation happens before the retain, so a failure here cannot leave an extra
    // reference on the object.
    auto name = std::make_unique<std::string>(typeName != nullptr ? typeName : "");
    if (object != nullptr) {
        object->retain();
    }
    // A null object still gives the kind Object with a type name; reset and copyFrom test the
    // pointer for that reason.
    result._value.objectValue = object;
    result._objectTypeName = name.release();
    result._kind = Kind::Object;
    return result;
}

// Overwrites the fields without freeing them, so this value must own nothing when it is called, as
// after construction or reset.
void ScriptValue::copyFrom(const ScriptValue& other) {
    // Build the copy first so that a failed allocation leaves this value as the int 0.
    Value value = other._value;
    std::unique_ptr<std::string> typeName;
    switch (other._kind) {
        case Kind::String:
            value.stringValue = new std::string(*other._value.stringValue);
            break;
        case Kind::Dict:
            // Copying the container copies each ScriptValue in it, which comes back here for
            // nested dicts and arrays.
            value.dictValue = new ScriptValueDict(*other._value.dictValue);
            break;
        case Kind::Array:
            value.arrayValue = new ScriptValueArray(*other._value.arrayValue);
            break;
        case Kind::Object:
            // The name is allocated before the retain, so a throw leaves the reference count
            // untouched.
            typeName = std::make_unique<std::string>(*other._objectTypeName);
            if (value.objectValue != nullptr) {
                value.objectValue->retain();
            }
            break;
        default:
            break;
    }
    // Nothing from here on can throw, so the fields change together.
    _value = value;
    _kind = other._kind;
    _objectTypeName = typeName.release();
    _explicitLength = other._explicitLength;
}

const std::string& ScriptValue::getString() const {
    return _kind == Kind::String ? *_value.stringValue : kEmptyString;
}

const ScriptValueDict& ScriptValue::getDict() const {
    return _kind == Kind::Dict ? *_value.dictValue : kEmptyDict;
}

const ScriptValueArray& ScriptValue::getArray() const {
    return _kind == Kind::Array ? *_value.arrayValue : kEmptyArray;
}

const std::string& ScriptValue::getObjectTypeName() const {
    // Tests the pointer rather than the kind, since only objects have a name.
    return _objectTypeName != nullptr ? *_objectTypeName : kEmptyString;
}

void ScriptValue::reset() {
    switch (_kind) {
        case Kind::String:
            delete _value.stringValue;
            break;
        case Kind::Dict:
            delete _value.dictValue;
            break;
        case Kind::Array:
            delete _value.arrayValue;
            break;
        case Kind::Object:
            if (_value.objectValue != nullptr) {
                _value.objectValue->release();
            }
            break;
        default:
            break;
    }
    // Null for the other kinds, where delete does nothing.
    delete _objectTypeName;
    _objectTypeName = nullptr;
    // Back to the int 0, so a second reset, for example by the destructor, frees nothing twice.
    _value.intValue = 0;
    _kind = Kind::Int;
    _explicitLength = 0;
}

}  // namespace cocos2d
