// The native services that the scripts reach through the Lua class "LuaExtand": all-in
// equities, zip extraction and the description of the machine. The class has static functions
// only and is never instantiated; the picker, the constant answers and the crash-report user
// information live in its binding (LuaExtandBinding).
#pragma once

#include <map>
#include <string>
#include <vector>

class LuaExtand {
public:
    LuaExtand() = delete;

    // The nine seats' whole-percent equities of an equity request (nine zeros when refused).
    static std::vector<int> getOddsArray(const std::vector<int>& request);
    // Unpacks the archive below destDir (see ZipExtractor).
    static bool uncompressDir(const std::string& zipPath, const std::string& destDir);
    // {"os_name": the system's name and word size, "cpu_type": the processor's brand string}.
    static std::map<std::string, std::string> getCurOperatinSystemInfo();
};
