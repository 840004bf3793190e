/*
 * Finds and compiles the file behind a require call. The module name becomes a relative path,
 * which is put into each path template in turn until a script file is found, and that file is
 * compiled by the LuaStack owning the state. Following the protocol of package.loaders, a returned
 * function ends the search and a returned string is added to the error text of require. A file
 * that exists but does not compile raises an error instead of letting the search go on.
 */
#include "scripting/LuaScriptLoader.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
}

#include "base/CCFileUtils.h"
#include "scripting/CCLuaStack.h"

namespace cocos2d {
namespace {

// "?.lua" first (the search paths themselves), then each template of package.path.
std::vector<std::string> pathTemplates(lua_State* L) {
    std::vector<std::string> templates{"?.lua"};
    lua_getglobal(L, "package");
    // If a script has replaced package or its path with something unusable, only "?.lua" remains.
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "path");
        if (lua_isstring(L, -1)) {
            std::string path = lua_tostring(L, -1);
            size_t start = 0;
            // Splits at semicolons and drops empty pieces: "a;;b" gives "a" and "b". Setting end
            // to the size handles the last piece, after which start is size + 1 and the loop
            // stops.
            while (start <= path.size()) {
                size_t end = path.find(';', start);
                if (end == std::string::npos) {
                    end = path.size();
                }
                if (end > start) {
                    templates.push_back(path.substr(start, end - start));
                }
                start = end + 1;
            }
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return templates;
}

std::string fillTemplate(const std::string& pattern, const std::string& name) {
    std::string result;
    for (char c : pattern) {
        // Every "?" is replaced: "?/init.lua" with "app/main" gives "app/main/init.lua".
        if (c == '?') {
            result += name;
        } else {
            result += c;
        }
    }
    return result;
}

// The work of the loader; -1 with the message pushed when a file does not load. Kept apart so
// that no C++ object is alive when the loader raises the error (longjmp skips destructors).
int findAndLoad(lua_State* L) {
    std::string name = lua_tostring(L, 1);
    std::replace(name.begin(), name.end(), '.', '/');
    LuaStack* stack = LuaStack::fromState(L);
    if (stack == nullptr) {
        lua_pushstring(L, "\n\tno script engine for this Lua state");
        return 1;
    }
    std::string tried;
    for (const std::string& pattern : pathTemplates(L)) {
        const std::string candidate = fillTemplate(pattern, name);
        const std::string fullPath = LuaStack::findScriptFile(candidate);
        if (fullPath.empty()) {
            tried += "\n\tno file '" + candidate + "' in the search paths";
            continue;
        }
        const std::string data = FileUtils::getInstance()->getDataFromFile(fullPath);
        // The leading "@" tells Lua that the chunk name is a file name, so error messages show it
        // as a path.
        const std::string chunkName = "@" + fullPath;
        if (stack->loadChunk(data.data(), static_cast<int>(data.size()), chunkName.c_str()) != 0) {
            lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s",
                            lua_tostring(L, 1), fullPath.c_str(), lua_tostring(L, -1));
            return -1;
        }
        return 1;
    }
    lua_pushlstring(L, tried.data(), tried.size());
    return 1;
}

}  // namespace

int luaScriptLoader(lua_State* L) {
    // Raises for a missing or non-string name while no C++ object is alive, so findAndLoad can
    // rely on index 1.
    luaL_checkstring(L, 1);
    const int results = findAndLoad(L);
    return results < 0 ? lua_error(L) : results;
}

}  // namespace cocos2d
