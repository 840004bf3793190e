/*
 * Creates the script engine manager on first request and passes failed native assertions to the
 * script engine set in it.
 */
#include "scripting/CCScriptSupport.h"

namespace cocos2d {
namespace {

ScriptEngineManager* s_manager = nullptr;

}  // namespace

ScriptEngineManager* ScriptEngineManager::getInstance() {
    if (s_manager == nullptr) {
        s_manager = new ScriptEngineManager();
    }
    return s_manager;
}

void ScriptEngineManager::destroyInstance() {
    delete s_manager;
    s_manager = nullptr;
}

bool ScriptEngineManager::sendAssertToScript(const char* message) {
    // Reads s_manager directly, so an assertion does not create the manager.
    ScriptEngineProtocol* engine = s_manager != nullptr ? s_manager->_scriptEngine : nullptr;
    return engine != nullptr && engine->handleAssert(message);
}

}  // namespace cocos2d
