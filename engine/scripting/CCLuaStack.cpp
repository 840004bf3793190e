/*
 * Wraps one Lua state: it loads scripts, pushes C++ values, calls Lua functions and reports their
 * errors. Script text goes from findScriptFile through loadChunk, which decrypts signed data, to
 * callFunction, where the runs and calls by name or reference meet. Callers push the function and
 * its arguments first; callFunction consumes them and hands back an int. Live stacks are kept in a
 * shared list, which the Ref destroy hook walks to detach dying objects from each state.
 */
#include "scripting/CCLuaStack.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "base/CCFileUtils.h"
#include "base/CCLog.h"
#include "base/CCRef.h"
#include "scripting/LuaBinding.h"
#include "scripting/LuaBindingSupport.h"
#include "scripting/LuaCocosBindings.h"
#include "scripting/LuaScriptLoader.h"
#include "scripting/Xxtea.h"

namespace cocos2d {
namespace {

const char* const kStackKey = "tablehost.LuaStack";
const char* const kErrorHandlerName = "__G__ERROR_TRACKBACK__";

std::vector<LuaStack*>& liveStacks() {
    static std::vector<LuaStack*> stacks;
    return stacks;
}

Ref::DestroyHook previousDestroyHook = nullptr;
uint64_t s_lastSerial = 0;

// Objects with a _luaID of 0 skip the walk over the stacks. The hook that was installed earlier
// still runs for every object.
void onRefDestroyed(Ref* object) {
    if (object->_luaID != 0) {
        for (LuaStack* stack : liveStacks()) {
            stack->removeScriptObject(object);
        }
    }
    if (previousDestroyHook != nullptr) {
        previousDestroyHook(object);
    }
}

void installDestroyHook() {
    static bool installed = false;
    // Installing twice would save onRefDestroyed as its own predecessor, and it would then call
    // itself without end.
    if (!installed) {
        installed = true;
        previousDestroyHook = Ref::setDestroyHook(&onRefDestroyed);
    }
}

std::string errorText(lua_State* L, int index) {
    // lua_isstring also accepts numbers, which lua_tostring turns into strings in place. The text
    // is returned as a copy, so it outlives the stack slot.
    const char* message = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
    return message != nullptr ? message : "(error object is not a string)";
}

// Message handler of callFunction for a game without a handler of its own: logs the error with
// the traceback from the failing function on, and hands the error value back.
int logErrorWithTraceback(lua_State* L) {
    lua_settop(L, 1);
    std::string text = errorText(L, 1);
    lua_getglobal(L, "debug");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        if (lua_isfunction(L, -1)) {
            lua_pushlstring(L, text.data(), text.size());
            // Level 1 would be this handler itself, so the traceback starts one level further out.
            lua_pushinteger(L, 2);
            if (lua_pcall(L, 2, 1, 0) == 0 && lua_isstring(L, -1)) {
                text = lua_tostring(L, -1);
            }
        }
    }
    // Whichever branch ran, exactly one value lies above the error: the traceback result, or
    // whatever was found in place of debug or its traceback function. Popping it leaves the error
    // value as the return value.
    lua_pop(L, 1);
    log("[LUA ERROR] %s", text.c_str());
    return 1;
}

// print() through the engine log. The line is built on the Lua stack, so that an error raised by
// a __tostring leaves no C++ object behind.
int luaPrint(lua_State* L) {
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        if (i > 1) {
            lua_pushliteral(L, "\t");
        }
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1)) {
            return luaL_error(L, "'tostring' must return a string to 'print'");
        }
    }
    // Joins the pieces above the arguments: print(1, 2) has 2 arguments and 3 pieces, "1", a tab
    // and "2". With no arguments lua_concat pushes an empty string, so an empty line is logged.
    lua_concat(L, lua_gettop(L) - count);
    log("[LUA-print] %s", lua_tostring(L, -1));
    return 0;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// Order matters here. The standard libraries come first, since they define the print that is
// replaced and the package table that addLuaLoader edits. The registry entry precedes the
// bindings, so fromState already works while they register. Serials start at 1, so findBySerial(0)
// finds nothing.
LuaStack::LuaStack() : _state(luaL_newstate()), _serial(++s_lastSerial) {
    luaL_openlibs(_state);
    lua_pushlightuserdata(_state, this);
    lua_setfield(_state, LUA_REGISTRYINDEX, kStackKey);
    lua_register(_state, "print", luaPrint);
    openBindingLayer(_state);
    registerEngineBindings();
    addLuaLoader(luaScriptLoader);
    liveStacks().push_back(this);
    installDestroyHook();
}

LuaStack::~LuaStack() {
    auto& stacks = liveStacks();
    // Leaves the list before lua_close, so a Ref destroyed by a finalizer during closing is not
    // sent back to this state.
    stacks.erase(std::remove(stacks.begin(), stacks.end(), this), stacks.end());
    lua_close(_state);
}

// The registry is shared by all coroutines of a state, so any of their lua_State pointers leads to
// the same LuaStack. The result is null if the key was never set.
LuaStack* LuaStack::fromState(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kStackKey);
    auto* stack = static_cast<LuaStack*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return stack;
}

// Lets a holder of a serial check that its stack still exists without touching a pointer that may
// be stale.
LuaStack* LuaStack::findBySerial(uint64_t serial) {
    for (LuaStack* stack : liveStacks()) {
        if (stack->_serial == serial) {
            return stack;
        }
    }
    return nullptr;
}

void LuaStack::registerEngineBindings() {
    registerCocosBindings(_state);
}

int LuaStack::runScriptFile(const std::string& filename) {
    const std::string fullPath = findScriptFile(filename);
    if (fullPath.empty()) {
        log("[LUA ERROR] cannot find script file '%s'", filename.c_str());
        return 0;
    }
    const std::string data = FileUtils::getInstance()->getDataFromFile(fullPath);
    // The leading "@" tells Lua that the chunk name is a file name, so error messages show the
    // path and line.
    const std::string chunkName = "@" + fullPath;
    if (loadChunk(data.data(), static_cast<int>(data.size()), chunkName.c_str()) != 0) {
        log("[LUA ERROR] %s", lua_tostring(_state, -1));
        lua_pop(_state, 1);
        return 0;
    }
    return callFunction(0);
}

int LuaStack::runString(const char* codes) {
    if (codes == nullptr) {
        return 0;
    }
    if (luaL_loadstring(_state, codes) != 0) {
        log("[LUA ERROR] %s", lua_tostring(_state, -1));
    }
    // A chunk that did not load leaves its message, which callFunction removes without a call.
    return callFunction(0);
}

// A name that is not defined pushes nil, which callFunction removes, returning 0 without a log
// line.
int LuaStack::callGlobalFunction(const char* functionName) {
    lua_getglobal(_state, functionName);
    return callFunction(0);
}

int LuaStack::callFunctionByRef(int refId, int numArgs) {
    // The height without the arguments, restored at the end on both paths. With 3 values on the
    // stack and 2 arguments, base is 1.
    const int base = lua_gettop(_state) - numArgs;
    pushLuaFunctionByRef(_state, refId);
    int result = 0;
    if (lua_isfunction(_state, -1)) {
        // Moves the function below its arguments, the layout callFunction expects.
        lua_insert(_state, -(numArgs + 1));
        result = callFunction(numArgs);
    }
    lua_settop(_state, std::max(base, 0));
    return result;
}

// Expects the function with numArgs arguments above it, and removes them all whatever happens. A
// return of 0 can mean an error, a non-function, or a result that is neither number nor boolean,
// as well as a real 0 or false.
int LuaStack::callFunction(int numArgs) {
    lua_State* L = _state;
    const int functionIndex = -(numArgs + 1);
    if (!lua_isfunction(L, functionIndex)) {
        lua_pop(L, numArgs + 1);
        return 0;
    }
    // The game's handler, when it has one, is the message handler itself, so its tracebacks
    // start at the failing function and it alone reports the error.
    lua_getglobal(L, kErrorHandlerName);
    const bool gameHandler = lua_isfunction(L, -1);
    if (!gameHandler) {
        lua_pop(L, 1);
        lua_pushcfunction(L, logErrorWithTraceback);
    }
    lua_insert(L, functionIndex - 1);
    // lua_pcall needs the handler below the function. With 2 arguments on an otherwise empty
    // stack, the top is 4 after the insert and the handler sits at 4 - 2 - 1 = 1.
    const int handlerIndex = lua_gettop(L) - numArgs - 1;

    // Counts nested calls for handleAssert. lua_pcall catches Lua errors, so the decrement is
    // reached after a failure too.
    ++_callFromLua;
    const int status = lua_pcall(L, numArgs, 1, handlerIndex);
    --_callFromLua;

    int result = 0;
    if (status == 0) {
        // Numeric strings pass this test as well, so a script returning "12" gives 12.
        if (lua_isnumber(L, -1)) {
            result = static_cast<int>(lua_tointeger(L, -1));
        } else if (lua_isboolean(L, -1)) {
            result = lua_toboolean(L, -1);
        }
    } else if (gameHandler && status != LUA_ERRRUN) {
        // The game's handler did not report this error: it failed itself, or memory ran out.
        log("[LUA ERROR] %s did not report an error: %s", kErrorHandlerName,
            errorText(L, -1).c_str());
    }
    lua_pop(L, 2);  // the result or the error value, and the handler
    return result;
}

void LuaStack::clean() {
    lua_settop(_state, 0);
}

void LuaStack::pushInt(int value) {
    lua_pushinteger(_state, value);
}

void LuaStack::pushFloat(float value) {
    lua_pushnumber(_state, value);
}

void LuaStack::pushBoolean(bool value) {
    lua_pushboolean(_state, value ? 1 : 0);
}

void LuaStack::pushString(const char* text) {
    lua_pushstring(_state, text != nullptr ? text : "");
}

// Passing the length keeps zero bytes inside the data, which the one-argument version would cut
// at.
void LuaStack::pushString(const char* bytes, int length) {
    if (bytes == nullptr || length <= 0) {
        lua_pushstring(_state, "");
        return;
    }
    lua_pushlstring(_state, bytes, static_cast<size_t>(length));
}

void LuaStack::pushNil() {
    lua_pushnil(_state);
}

void LuaStack::pushObject(Ref* object, const char* typeName) {
    if (object == nullptr) {
        lua_pushnil(_state);
        return;
    }
    pushRefObject(_state, object, typeName);
}

// The table builders below rely on each value taking exactly one stack slot. Dicts and arrays
// recurse through here, so they can nest.
void LuaStack::pushScriptValue(const ScriptValue& value) {
    switch (value.getKind()) {
        case ScriptValue::Kind::Int:
            pushInt(value.getInt());
            break;
        case ScriptValue::Kind::Float:
            pushFloat(value.getFloat());
            break;
        case ScriptValue::Kind::Boolean:
            pushBoolean(value.getBool());
            break;
        case ScriptValue::Kind::String:
            // An explicit length of 0 means the text is pushed as a C string, ending at its first
            // zero byte.
            if (value.getExplicitLength() != 0) {
                pushString(value.getString().data(), value.getExplicitLength());
            } else {
                pushString(value.getString().c_str());
            }
            break;
        case ScriptValue::Kind::Dict:
            pushScriptValueDict(value.getDict());
            break;
        case ScriptValue::Kind::Array:
            pushScriptValueArray(value.getArray());
            break;
        case ScriptValue::Kind::Object:
            pushObject(value.getObject(), value.getObjectTypeName().c_str());
            break;
    }
}

void LuaStack::pushScriptValueDict(const ScriptValueDict& dict) {
    lua_newtable(_state);
    for (const auto& entry : dict) {
        lua_pushstring(_state, entry.first.c_str());
        pushScriptValue(entry.second);
        // The table lies below the key and the value; lua_rawset pops both and leaves the table on
        // top for the next entry.
        lua_rawset(_state, -3);
    }
}

void LuaStack::pushScriptValueArray(const ScriptValueArray& array) {
    lua_newtable(_state);
    // Lua arrays start at 1. A null object is pushed as nil, which leaves a hole while the index
    // still moves on.
    int index = 1;
    for (const auto& value : array) {
        pushScriptValue(value);
        lua_rawseti(_state, -2, index++);
    }
}

void LuaStack::setScriptKey(const unsigned char* key, int keyLen, const unsigned char* sign,
                            int signLen) {
    // Key and signature are set together or not at all; one absent part clears both, and isSigned
    // is then false for all data. Both are copied, so the caller's buffers may go away.
    if (key == nullptr || keyLen <= 0 || sign == nullptr || signLen <= 0) {
        clearScriptKey();
        return;
    }
    _key.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(keyLen));
    _signature.assign(reinterpret_cast<const char*>(sign), static_cast<size_t>(signLen));
}

void LuaStack::clearScriptKey() {
    _key.clear();
    _signature.clear();
}

bool LuaStack::isSigned(const char* bytes, size_t length) const {
    return !_signature.empty() && length >= _signature.size() &&
           memcmp(bytes, _signature.data(), _signature.size()) == 0;
}

// Data without the signature is copied unchanged and counts as success. Otherwise the signature is
// cut off and only the rest is decrypted.
bool LuaStack::decryptIfSigned(const char* bytes, size_t length, std::string* out) const {
    if (!isSigned(bytes, length)) {
        out->assign(bytes, length);
        return true;
    }
    return xxtea::decrypt(bytes + _signature.size(), length - _signature.size(),
                          reinterpret_cast<const unsigned char*>(_key.data()), _key.size(), out);
}

int LuaStack::loadChunk(const char* bytes, int len, const char* chunkName) {
    const size_t length = (bytes != nullptr && len > 0) ? static_cast<size_t>(len) : 0;
    std::string plain;
    if (!decryptIfSigned(length > 0 ? bytes : "", length, &plain)) {
        // Leaves a message on the stack with a nonzero status, as a failed luaL_loadbuffer does,
        // so callers handle both alike.
        lua_pushfstring(_state, "cannot decrypt the script chunk %s", chunkName);
        return LUA_ERRSYNTAX;
    }
    size_t skip = 0;
    // Checked after decryption, so encrypted scripts may start with a UTF-8 byte order mark too.
    // The Lua parser would reject those bytes; a 10-byte script with the mark loads as 7 bytes.
    if (plain.size() >= 3 && memcmp(plain.data(), "\xEF\xBB\xBF", 3) == 0) {
        skip = 3;
    }
    return luaL_loadbuffer(_state, plain.data() + skip, plain.size() - skip, chunkName);
}

// A compiled file wins even when the source was asked for: "main.lua" tries "main.luac", then
// "main.lua", and last the name as given. An empty result means none was found.
std::string LuaStack::findScriptFile(const std::string& filename) {
    FileUtils* files = FileUtils::getInstance();
    std::string base = filename;
    if (endsWith(base, ".luac")) {
        base.resize(base.size() - 5);
    } else if (endsWith(base, ".lua")) {
        base.resize(base.size() - 4);
    }
    for (const char* extension : {".luac", ".lua"}) {
        std::string fullPath = files->fullPathForFilename(base + extension);
        if (!fullPath.empty()) {
            return fullPath;
        }
    }
    return files->fullPathForFilename(filename);
}

void LuaStack::addSearchPath(const char* path) {
    if (path == nullptr) {
        return;
    }
    lua_getglobal(_state, "package");
    lua_getfield(_state, -1, "path");
    const char* current = lua_isstring(_state, -1) ? lua_tostring(_state, -1) : "";
    // Appends, so existing entries are searched first: "./?.lua" with path "scripts" becomes
    // "./?.lua;scripts/?.lua". The old string stays on the stack meanwhile, which keeps current
    // valid.
    lua_pushfstring(_state, "%s;%s/?.lua", current, path);
    lua_setfield(_state, -3, "path");
    lua_pop(_state, 2);
}

void LuaStack::addLuaLoader(lua_CFunction loader) {
    lua_State* L = _state;
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    if (lua_istable(L, -1)) {
        const int count = static_cast<int>(lua_objlen(L, -1));
        // Shifts from the end so no entry is overwritten: with 4 loaders, 4 moves to 5, 3 to 4 and
        // 2 to 3. The new loader takes slot 2, behind the package.preload lookup in slot 1.
        for (int i = count; i >= 2; --i) {
            lua_rawgeti(L, -1, i);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pushcfunction(L, loader);
        lua_rawseti(L, -2, 2);
    }
    lua_pop(L, 2);
}

bool LuaStack::handleAssert(const char* message) {
    // Outside callFunction there may be no protected call to catch the error, and Lua would then
    // panic and end the process, so the assert is declined. Otherwise luaL_error jumps to the
    // nearest protected call and does not return.
    if (_callFromLua == 0) {
        return false;
    }
    luaL_error(_state, "ASSERT FAILED ON LUA EXECUTE: %s", message != nullptr ? message : "");
    return true;
}

// The destroy hook calls this on every live stack, so the object may be one this state has never
// held.
void LuaStack::removeScriptObject(Ref* object) {
    detachUserType(_state, object, "cc.Ref");
}

}  // namespace cocos2d
