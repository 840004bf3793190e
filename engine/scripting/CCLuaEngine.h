#pragma once

#include <memory>
#include <string>

#include "scripting/CCLuaStack.h"
#include "scripting/CCScriptSupport.h"

namespace cocos2d {

// The process's Lua script engine: one LuaStack, made on the first getInstance().
class LuaEngine : public ScriptEngineProtocol {
public:
    static LuaEngine* getInstance();
    // Closes the Lua state (and unsets the engine from ScriptEngineManager when it is set there).
    static void destroyInstance();

    ~LuaEngine() override;

    LuaStack* getStack() const { return _stack.get(); }
    LuaStack* getLuaStack() const { return _stack.get(); }

    // Runs the script through the search paths; the Lua stack is emptied afterwards.
    int runScriptFile(const std::string& filename);

    int executeString(const char* codes) override;
    int executeScriptFile(const char* filename) override;
    int executeGlobalFunction(const char* functionName) override;
    void removeScriptObjectByObject(Ref* object) override;
    bool handleAssert(const char* message) override;

private:
    LuaEngine();

    std::unique_ptr<LuaStack> _stack;
};

}  // namespace cocos2d
