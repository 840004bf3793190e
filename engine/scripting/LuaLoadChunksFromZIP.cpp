/*
 * Fills package.preload from a zip archive, so that a later require finds the modules without
 * searching for files. The archive is read whole into memory, decrypted if it is signed, and
 * walked entry by entry; each entry is compiled and stored under a module name made from its path.
 * Compiling does not run a chunk, which happens only when a script requires it. An entry that
 * fails is skipped, while a missing or unreadable archive ends the whole call with false.
 */
#include "scripting/LuaLoadChunksFromZIP.h"

extern "C" {
#include <lauxlib.h>
}

#include <memory>
#include <string>

#include "base/CCFileUtils.h"
#include "base/CCLog.h"
#include "base/ZipFile.h"
#include "scripting/CCLuaStack.h"
#include "scripting/LuaBinding.h"

using cocos2d::FileUtils;
using cocos2d::LuaStack;
using cocos2d::ZipFile;

namespace {

// "dir/name.lua" -> "dir.name"; "" for entries that are no script (directories).
std::string moduleNameOf(std::string entry) {
    if (entry.empty() || entry.back() == '/') {
        return "";
    }
    // At most one extension is removed: "a/b.luac" becomes "a/b" and then "a.b". Other files keep
    // theirs, so "a/x.txt" gives "a.x.txt" and is still tried as a chunk.
    for (const char* extension : {".luac", ".lua"}) {
        const std::string ext(extension);
        if (entry.size() > ext.size() &&
            entry.compare(entry.size() - ext.size(), ext.size(), ext) == 0) {
            entry.resize(entry.size() - ext.size());
            break;
        }
    }
    for (char& c : entry) {
        if (c == '/' || c == '\\') {
            c = '.';
        }
    }
    return entry;
}

// `decrypted` tells that the archive was signed and is set before decryption is tried, so it can
// be true although null is returned. Without a stack the data is taken as a plain zip.
std::unique_ptr<ZipFile> openArchive(const LuaStack* stack, const std::string& data,
                                     bool* decrypted) {
    *decrypted = stack != nullptr && stack->isSigned(data.data(), data.size());
    if (!*decrypted) {
        return ZipFile::createWithBuffer(data.data(), data.size());
    }
    std::string plain;
    if (!stack->decryptIfSigned(data.data(), data.size(), &plain)) {
        return nullptr;
    }
    return ZipFile::createWithBuffer(plain.data(), plain.size());
}

// Loads the chunks into package.preload; the number loaded, or -1 when there is no archive.
int loadChunks(lua_State* L, const std::string& zipName) {
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(zipName);
    const std::string data =
        fullPath.empty() ? std::string() : FileUtils::getInstance()->getDataFromFile(fullPath);
    LuaStack* stack = LuaStack::fromState(L);
    bool decrypted = false;
    // A path that is not found and an empty file both end up as empty data, and so as the same
    // failure.
    std::unique_ptr<ZipFile> zip = data.empty() ? nullptr : openArchive(stack, data, &decrypted);
    if (zip == nullptr) {
        cocos2d::log("LuaLoadChunksFromZIP: not found or invalid zip file: %s", zipName.c_str());
        return -1;
    }
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    // Kept as an absolute index, because each loaded chunk is pushed above the table.
    const int preload = lua_gettop(L);
    int count = 0;
    for (const std::string& entry : zip->getEntryNames()) {
        const std::string moduleName = moduleNameOf(entry);
        std::string chunk;
        if (moduleName.empty() || !zip->getFileData(entry, &chunk) || chunk.empty()) {
            continue;
        }
        const int status =
            stack != nullptr
                ? stack->loadChunk(chunk.data(), static_cast<int>(chunk.size()), entry.c_str())
                : luaL_loadbuffer(L, chunk.data(), chunk.size(), entry.c_str());
        // On failure the message takes the place of the chunk; popping it keeps the stack level
        // for the next entry.
        if (status != 0) {
            cocos2d::log("LuaLoadChunksFromZIP: %s", lua_tostring(L, -1));
            lua_pop(L, 1);
            continue;
        }
        // Pops the chunk. "a/b.lua" and "a/b.luac" share the name "a.b": the later entry replaces
        // the earlier one, yet both are counted.
        lua_setfield(L, preload, moduleName.c_str());
        ++count;
    }
    lua_pop(L, 2);
    cocos2d::log("LuaLoadChunksFromZIP: %d chunks from %s%s", count, fullPath.c_str(),
                 decrypted ? " (decrypted)" : "");
    return count;
}

}  // namespace

int LuaLoadChunksFromZIP(lua_State* L) {
    if (lua_gettop(L) < 1 || !lua_isstring(L, -1)) {
        lua_pushstring(L, "LuaLoadChunksFromZIP() - invalid arguments");
        return lua_error(L);
    }
    // The path is the last argument, so both cc.LuaLoadChunksFromZIP(path) and the call with a
    // colon work. lua_tostring changes a number in place, hence the copy.
    lua_pushvalue(L, -1);
    const int loaded = loadChunks(L, lua_tostring(L, -1));
    // An archive from which no chunk loaded gives 0 and still counts as true; only -1 is false.
    lua_pushboolean(L, loaded >= 0);
    return 1;
}

int registerLuaLoadChunksFromZIP(lua_State* L) {
    // Modules are declared inside the block of the global table.
    openBindingLayer(L);
    declareModule(L, nullptr);
    beginModule(L, nullptr);
    declareModule(L, "cc");
    beginModule(L, "cc");
    registerFunction(L, "LuaLoadChunksFromZIP", LuaLoadChunksFromZIP);
    endModule(L);
    endModule(L);
    return 1;
}
