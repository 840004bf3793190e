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
    // are skipped. False at the first failure (the archive cannot be read, an entry is damaged
    // or shorter than its declared size, a file cannot be written); what was written before it
    // stays.
    static bool uncompressDir(const std::string& zipPath, const std::string& destDir);

    // True for a name that could leave the destination: it begins with "/" or "\" or a drive
    // letter and ":", or has a ".." component between "/" or "\" separators.
    static bool isUnsafeEntryName(const std::string& name);

private:
    ZipExtractor(cocos2d::unzFile zip, const std::string& destDir) : _zip(zip), _destDir(destDir) {}
    bool extractAll();
    // The current entry's name, cut at its first zero byte, and its information; false when
    // they cannot be read or the name is too long.
    bool readEntryInfo(std::string* name, cocos2d::unz_file_info* info);
    void createDirectoriesOf(const std::string& name) const;
    bool extractFile(const std::string& name, uLong declaredSize);
    // Copies the current entry whole; false on a read or write error or when the entry ends
    // before its declared size (the reader checks the CRC only once every byte was read).
    bool copyEntryTo(std::FILE* out, uLong declaredSize);

    cocos2d::unzFile _zip;
    const std::string& _destDir;
    // One buffer for every chunk of every entry.
    std::array<char, kChunkBytes> _chunk;
};
