/*
 * Reads zip archives through minizip, from a path or from a private copy of bytes in memory.
 * Opening walks the archive's directory once and records the name, position and size of its
 * entries, so lookups by name need no archive access and reading an entry jumps to its stored
 * position. Archives without entries are recognised from their end record and become an object
 * with empty tables and no minizip handle. Extraction moves the one minizip cursor of the object,
 * so two reads on the same object must not overlap.
 */
#include "base/ZipFile.h"

#include <cstring>
#include <fstream>

namespace cocos2d {

// The bytes of an archive held in memory, read through minizip's I/O callbacks.
struct ZipFile::MemorySource {
    std::string bytes;
    ZPOS64_T position = 0;

    static voidpf ZCALLBACK open(voidpf opaque, const void*, int mode) {
        // Any mode but reading is refused. The source itself then serves as the stream handed to
        // the other callbacks.
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) {
            return nullptr;
        }
        auto* source = static_cast<MemorySource*>(opaque);
        source->position = 0;
        return source;
    }
    static uLong ZCALLBACK read(voidpf, voidpf stream, void* buffer, uLong size) {
        auto* source = static_cast<MemorySource*>(stream);
        // Cannot wrap around, because seek and read keep position at or below the size. Near the
        // end the count returned is smaller than the one asked for.
        ZPOS64_T available = source->bytes.size() - source->position;
        uLong count = static_cast<uLong>(size < available ? size : available);
        memcpy(buffer, source->bytes.data() + source->position, count);
        source->position += count;
        return count;
    }
    static uLong ZCALLBACK write(voidpf, voidpf, const void*, uLong) { return 0; }
    static ZPOS64_T ZCALLBACK tell(voidpf, voidpf stream) {
        return static_cast<MemorySource*>(stream)->position;
    }
    static long ZCALLBACK seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
        auto* source = static_cast<MemorySource*>(stream);
        ZPOS64_T size = source->bytes.size();
        ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                        : origin == ZLIB_FILEFUNC_SEEK_CUR ? source->position
                                                           : size;
        // Comparing with the room left avoids overflow in base + offset. With 100 bytes and
        // position 40, a relative offset of 60 reaches the end and 61 is refused. From the end
        // only offset 0 passes.
        if (offset > size - base) {
            return -1;
        }
        source->position = base + offset;
        return 0;
    }
    // Nothing to release, since the ZipFile owns the bytes.
    static int ZCALLBACK close(voidpf, voidpf) { return 0; }
    static int ZCALLBACK error(voidpf, voidpf) { return 0; }
};

ZipFile::ZipFile() = default;

ZipFile::~ZipFile() {
    // Null for an archive without entries. The handle is closed here, before the members are
    // destroyed, so the callbacks still have their MemorySource.
    if (_zip) {
        unzClose(_zip);
    }
}

bool ZipFile::isEmptyArchive(const void* data, size_t size) {
    // The end-of-central-directory record alone: signature, zero disks and entries, directory
    // size and offset 0, then a comment of the stated length.
    const size_t kRecordSize = 22;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size < kRecordSize || memcmp(bytes, "PK\x05\x06", 4) != 0) {
        return false;
    }
    for (size_t i = 4; i < 20; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    // Little endian: bytes 5 and 1 mean 5 + 256 = 261, so the whole archive must be 283 bytes
    // long.
    size_t commentLength = bytes[20] | (bytes[21] << 8);
    return size == kRecordSize + commentLength;
}

bool ZipFile::isEmptyArchiveFile(const std::string& zipPath) {
    std::ifstream in(zipPath, std::ios::binary);
    // The longest possible empty archive plus one byte. A larger file fills the buffer, and its
    // 65558 bytes can match no comment length.
    std::vector<char> head(22 + 65535 + 1);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    return isEmptyArchive(head.data(), static_cast<size_t>(in.gcount()));
}

std::unique_ptr<ZipFile> ZipFile::createFromFile(const std::string& zipPath) {
    std::unique_ptr<ZipFile> zip(new ZipFile());
    if (!zip->open(zipPath, false)) {
        return isEmptyArchiveFile(zipPath) ? std::unique_ptr<ZipFile>(new ZipFile()) : nullptr;
    }
    return zip;
}

std::unique_ptr<ZipFile> ZipFile::createWithBuffer(const void* data, size_t size) {
    if (isEmptyArchive(data, size)) {
        return std::unique_ptr<ZipFile>(new ZipFile());
    }
    std::unique_ptr<ZipFile> zip(new ZipFile());
    // Must exist before open, which passes its address to minizip as the callbacks' opaque
    // pointer.
    zip->_memory = std::make_unique<MemorySource>();
    zip->_memory->bytes.assign(static_cast<const char*>(data), size);
    if (!zip->open("", true)) {
        return nullptr;
    }
    return zip;
}

bool ZipFile::open(const std::string& path, bool fromMemory) {
    if (fromMemory) {
        zlib_filefunc64_def functions = {};
        functions.zopen64_file = MemorySource::open;
        functions.zread_file = MemorySource::read;
        functions.zwrite_file = MemorySource::write;
        functions.ztell64_file = MemorySource::tell;
        functions.zseek64_file = MemorySource::seek;
        functions.zclose_file = MemorySource::close;
        functions.zerror_file = MemorySource::error;
        functions.opaque = _memory.get();
        _zip = unzOpen2_64("memory", &functions);
    } else {
        _zip = unzOpen64(path.c_str());
    }
    return _zip && readDirectory();
}

// A failure can leave the tables partly filled; both factories then discard the object.
bool ZipFile::readDirectory() {
    int status = unzGoToFirstFile(_zip);
    while (status == UNZ_OK) {
        unz_file_info64 info;
        // The first call only fetches the name's length; the second reads the name into a string
        // of that size.
        if (unzGetCurrentFileInfo64(_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return false;
        }
        // Names of any length are read whole.
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(_zip, &info, name.data(), info.size_filename + 1, nullptr, 0,
                                    nullptr, 0) != UNZ_OK) {
            return false;
        }
        EntryInfo entry;
        if (unzGetFilePos64(_zip, &entry.position) != UNZ_OK) {
            return false;
        }
        entry.uncompressedSize = static_cast<long>(info.uncompressed_size);
        _entryNames.push_back(name);
        // With duplicate names the list keeps both, but emplace keeps the first, so lookups and
        // reads use that one.
        _entries.emplace(name, entry);
        status = unzGoToNextFile(_zip);
    }
    // An archive without entries is valid; anything but the end of the list is not.
    return status == UNZ_END_OF_LIST_OF_FILE;
}

bool ZipFile::fileExists(const std::string& entryName) const {
    return _entries.count(entryName) != 0;
}

long ZipFile::getFileSize(const std::string& entryName) const {
    auto found = _entries.find(entryName);
    return found == _entries.end() ? -1 : found->second.uncompressedSize;
}

bool ZipFile::getFileData(const std::string& entryName, std::string* out) {
    auto found = _entries.find(entryName);
    // An archive without entries always leaves here, so the null handle is not used below.
    if (found == _entries.end() || !out) {
        return false;
    }
    unz64_file_pos position = found->second.position;
    if (unzGoToFilePos64(_zip, &position) != UNZ_OK || unzOpenCurrentFile(_zip) != UNZ_OK) {
        return false;
    }
    std::string data;
    char buffer[8192];
    int got = 0;
    // Zero ends the entry and a negative value is an error. The data is collected apart from *out,
    // which changes only on success.
    while ((got = unzReadCurrentFile(_zip, buffer, sizeof buffer)) > 0) {
        data.append(buffer, static_cast<size_t>(got));
    }
    // Closing reports a CRC mismatch of a fully read entry.
    int closed = unzCloseCurrentFile(_zip);
    if (got < 0 || closed != UNZ_OK) {
        return false;
    }
    out->swap(data);
    return true;
}

}  // namespace cocos2d
