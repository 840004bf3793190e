#pragma once

#include <unzip.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cocos2d {

// minizip's reading interface, offered in the engine's namespace for code that walks an
// archive itself (unzOpen, unzGetGlobalInfo, unzGetCurrentFileInfo, unzOpenCurrentFile,
// unzReadCurrentFile, unzCloseCurrentFile, unzGoToNextFile, unzClose, ...).
using ::unz_file_info;
using ::unz_global_info;
using ::unzClose;
using ::unzCloseCurrentFile;
using ::unzFile;
using ::unzGetCurrentFileInfo;
using ::unzGetGlobalInfo;
using ::unzGoToFirstFile;
using ::unzGoToNextFile;
using ::unzLocateFile;
using ::unzOpen;
using ::unzOpenCurrentFile;
using ::unzReadCurrentFile;

// A read-only zip archive, from a file or from bytes in memory.
class ZipFile {
public:
    // nullptr when the file is missing or not a zip archive.
    static std::unique_ptr<ZipFile> createFromFile(const std::string& zipPath);
    // Keeps its own copy of the bytes; nullptr when they are not a zip archive.
    static std::unique_ptr<ZipFile> createWithBuffer(const void* data, size_t size);

    // True for a valid archive without entries: minizip's unzOpen refuses those (it cannot find
    // an end-of-directory record at offset 0), so callers of unzOpen check this first.
    static bool isEmptyArchive(const void* data, size_t size);
    static bool isEmptyArchiveFile(const std::string& zipPath);

    ~ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    // Every entry name in archive order (directories end in "/").
    const std::vector<std::string>& getEntryNames() const { return _entryNames; }
    bool fileExists(const std::string& entryName) const;
    // Uncompressed size of the entry, -1 when there is none.
    long getFileSize(const std::string& entryName) const;
    // The entry's bytes into *out; false when it is missing or cannot be read (CRC included).
    bool getFileData(const std::string& entryName, std::string* out);

private:
    ZipFile();
    bool open(const std::string& path, bool fromMemory);
    bool readDirectory();

    struct MemorySource;
    std::unique_ptr<MemorySource> _memory;
    unzFile _zip = nullptr;
    std::vector<std::string> _entryNames;
    struct EntryInfo {
        unz64_file_pos position;
        long uncompressedSize;
    };
    std::map<std::string, EntryInfo> _entries;
};

}  // namespace cocos2d
