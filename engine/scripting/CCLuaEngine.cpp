/*
 * Keeps one engine, made on demand, and forwards script calls to the LuaStack it owns. Each run
 * saves its int result and then calls clean(), which empties the whole Lua stack, so nothing
 * pushed before a run outlives it.
 */
#include "scripting/CCLuaEngine.h"

namespace cocos2d {
namespace {

LuaEngine* s_engine = nullptr;

}  // namespace

LuaEngine::LuaEngine() : _stack(std::make_unique<LuaStack>()) {}

LuaEngine::~LuaEngine() = default;

LuaEngine* LuaEngine::getInstance() {
    if (s_engine == nullptr) {
        s_engine = new LuaEngine();
    }
    return s_engine;
}

void LuaEngine::destroyInstance() {
    if (s_engine == nullptr) {
        return;
    }
    // The manager lets go of the engine before the delete, so it does not keep a dangling pointer;
    // a different engine set there stays.
    ScriptEngineManager* manager = ScriptEngineManager::getInstance();
    if (manager->getScriptEngine() == s_engine) {
        manager->removeScriptEngine();
    }
    delete s_engine;
    s_engine = nullptr;
}

int LuaEngine::runScriptFile(const std::string& filename) {
    const int result = _stack->runScriptFile(filename);
    _stack->clean();
    return result;
}

int LuaEngine::executeString(const char* codes) {
    const int result = _stack->runString(codes);
    _stack->clean();
    return result;
}

int LuaEngine::executeScriptFile(const char* filename) {
    // A null name becomes "", because std::string cannot be built from a null pointer.
    return runScriptFile(filename != nullptr ? filename : "");
}

int LuaEngine::executeGlobalFunction(const char* functionName) {
    const int result = _stack->callGlobalFunction(functionName);
    _stack->clean();
    return result;
}

void LuaEngine::removeScriptObjectByObject(Ref* object) {
    _stack->removeScriptObject(object);
}

bool LuaEngine::handleAssert(const char* message) {
    return _stack->handleAssert(message);
}

}  // namespace cocos2d
