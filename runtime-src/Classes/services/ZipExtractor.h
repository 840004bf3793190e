// Unpacks every entry of a zip archive below a destination directory (LuaExtand:uncompressDir).
#pragma once

#include <array>
#include <string>

#include "base/ZipFile.h"

class ZipExtractor {
public:
    static constexpr size_t kChunkBytes = 8192;
    // Names of this many bytes or more are refused.
    static constexpr size_t kNameBufferBytes = 512;

    // Entries in archive order; each entry's output path is destDir followed directly by its
    // name, so destDir normally ends with "/". Entries with absolute names or ".." components
    // are skipped. False at the first failure (the archive cannot be read, an entry is damaged,
    // a file cannot be written); what was written before it stays.
    static bool uncompressDir(const std::string& zipPath, const std::string& destDir);

    // True for a name that could leave the destination: it begins with "/" or "\" or a drive
    // letter and ":", or has a ".." component between "/" or "\" separators.
    static bool isUnsafeEntryName(const std::string& name);

private:
    ZipExtractor(cocos2d::unzFile zip, const std::string& destDir) : _zip(zip), _destDir(destDir) {}
    bool extractAll();
    // The current entry's name, cut at its first zero byte; false when it cannot be read or is
    // too long.
    bool readEntryName(std::string* name);
    void createDirectoriesOf(const std::string& name) const;
    bool extractFile(const std::string& name);
    bool copyEntryTo(std::FILE* out);

    cocos2d::unzFile _zip;
    const std::string& _destDir;
    // One buffer for every chunk of every entry.
    std::array<char, kChunkBytes> _chunk;
};
