#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <lua.h>
}

#include "scripting/ScriptValue.h"

namespace cocos2d {

class Ref;

// One Lua state with the engine's script services: scripts found through FileUtils' search
// paths (".luac" before ".lua", also for require), optional XXTEA decryption of signed scripts,
// the "cc" classes of the engine, and the protected call that reduces a result to one integer.
class LuaStack {
public:
    LuaStack();
    ~LuaStack();
    LuaStack(const LuaStack&) = delete;
    LuaStack& operator=(const LuaStack&) = delete;

    // The stack that owns L (or the thread L belongs to); nullptr when there is none.
    static LuaStack* fromState(lua_State* L);

    // Names this stack for callbacks that may outlive it (a serial is never reused).
    uint64_t getSerial() const { return _serial; }
    static LuaStack* findBySerial(uint64_t serial);

    lua_State* getState() const { return _state; }

    // Each loads a chunk and calls it through callFunction; a chunk that cannot be found or
    // loaded gives 0 without a call (the error is logged).
    int runScriptFile(const std::string& filename);
    int runString(const char* codes);
    // A global that is not a function gives 0 without a call.
    int callGlobalFunction(const char* functionName);
    // Calls the function kept under refId with the numArgs values on top of the stack; the stack
    // is cut back to where it was below the arguments. No function under the id: 0, no call.
    int callFunctionByRef(int refId, int numArgs);
    // Calls the value below the top numArgs values with them as arguments. When the global
    // "__G__ERROR_TRACKBACK__" is a function it is the message handler and reports errors itself;
    // otherwise an error is logged with its traceback, and so is a failure of the game's handler.
    // Result: a number (or numeric text) as an integer, a boolean as 1 or 0,
    // anything else, an error or a non-function 0. The function, its arguments and the result
    // are removed; the stack below is left as it was.
    int callFunction(int numArgs);
    // Empties the Lua stack.
    void clean();

    void pushInt(int value);
    void pushFloat(float value);
    void pushBoolean(bool value);
    void pushString(const char* text);               // up to the first zero byte; nullptr gives ""
    void pushString(const char* bytes, int length);  // exactly length bytes
    void pushNil();
    // The object as a userdata of typeName; the userdata is cut loose when the object dies.
    void pushObject(Ref* object, const char* typeName);
    void pushScriptValue(const ScriptValue& value);
    void pushScriptValueDict(const ScriptValueDict& dict);
    void pushScriptValueArray(const ScriptValueArray& array);

    // From now on a script file or chunk that begins with the signature is decrypted with XXTEA
    // under the key before it is loaded. A null or empty key or signature turns this off.
    void setScriptKey(const unsigned char* key, int keyLen, const unsigned char* sign, int signLen);
    void clearScriptKey();
    bool hasScriptKey() const { return !_signature.empty(); }
    bool isSigned(const char* bytes, size_t length) const;
    // The plaintext of signed bytes; other bytes unchanged. False when signed bytes do not
    // decrypt under the key.
    bool decryptIfSigned(const char* bytes, size_t length, std::string* out) const;

    // Loads the chunk (decrypted when signed; a UTF-8 byte-order mark is skipped) and pushes it.
    // 0 on success, otherwise a Lua error code with the message pushed instead.
    int loadChunk(const char* bytes, int len, const char* chunkName);
    // Finds a script through the search paths, ".luac" preferred to ".lua"; "" when none.
    static std::string findScriptFile(const std::string& filename);

    // Appends "<path>/?.lua" to package.path, where require also looks.
    void addSearchPath(const char* path);
    // Puts a loader into package.loaders right after the preload loader.
    void addLuaLoader(lua_CFunction loader);

    // Raises "ASSERT FAILED ON LUA EXECUTE: <message>" when called from inside callFunction;
    // otherwise false.
    bool handleAssert(const char* message);
    int getCallDepth() const { return _callFromLua; }

    // Called when a Ref that was pushed dies: later calls through its userdata see no object.
    void removeScriptObject(Ref* object);

private:
    void registerEngineBindings();

    lua_State* _state = nullptr;
    uint64_t _serial;
    int _callFromLua = 0;
    std::string _key;
    std::string _signature;
};

}  // namespace cocos2d
