/*
 * Forwards equity and unzip requests unchanged to the classes that do the work, and gathers the
 * system's name and processor into a map whose two keys are what scripts look up.
 */
#include "services/LuaExtand.h"

#include "services/OddsCalculator.h"
#include "services/SystemDescription.h"
#include "services/ZipExtractor.h"

std::vector<int> LuaExtand::getOddsArray(const std::vector<int>& request) {
    return OddsCalculator::getOddsArray(request);
}

bool LuaExtand::uncompressDir(const std::string& zipPath, const std::string& destDir) {
    return ZipExtractor::uncompressDir(zipPath, destDir);
}

std::map<std::string, std::string> LuaExtand::getCurOperatinSystemInfo() {
    std::map<std::string, std::string> info;
    info["os_name"] = getOsName();
    info["cpu_type"] = getCpuBrand();
    return info;
}
