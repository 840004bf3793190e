#pragma once

namespace cocos2d {

class Ref;

// What the engine asks of a script engine.
class ScriptEngineProtocol {
public:
    virtual ~ScriptEngineProtocol() = default;

    virtual int executeString(const char* codes) = 0;
    virtual int executeScriptFile(const char* filename) = 0;
    virtual int executeGlobalFunction(const char* functionName) = 0;
    // The object dies: scripts that still hold it must not reach it any more.
    virtual void removeScriptObjectByObject(Ref* object) = 0;
    // A native assertion failed; true when the script engine raised it as a script error.
    virtual bool handleAssert(const char* message) = 0;
};

// Holds the process's script engine (not owned).
class ScriptEngineManager {
public:
    static ScriptEngineManager* getInstance();
    static void destroyInstance();

    void setScriptEngine(ScriptEngineProtocol* engine) { _scriptEngine = engine; }
    ScriptEngineProtocol* getScriptEngine() const { return _scriptEngine; }
    void removeScriptEngine() { _scriptEngine = nullptr; }

    // Hands a failed native assertion to the script engine; false when there is none or it
    // did not take it.
    static bool sendAssertToScript(const char* message);

private:
    ScriptEngineManager() = default;

    ScriptEngineProtocol* _scriptEngine = nullptr;
};

}  // namespace cocos2d
