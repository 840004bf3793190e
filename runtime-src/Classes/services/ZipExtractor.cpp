#include "services/ZipExtractor.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/CCFileUtils.h"

using namespace cocos2d;

bool ZipExtractor::uncompressDir(const std::string& zipPath, const std::string& destDir) {
    unzFile zip = unzOpen(zipPath.c_str());
    if (zip == nullptr) {
        // minizip refuses an archive without entries, which unpacks to nothing.
        return ZipFile::isEmptyArchiveFile(zipPath);
    }
    // The extractor keeps only a reference to destDir and does not own the handle, so it lives
    // just for this expression and the archive is closed here on success and failure alike.
    const bool extracted = ZipExtractor(zip, destDir).extractAll();
    unzClose(zip);
    return extracted;
}

bool ZipExtractor::isUnsafeEntryName(const std::string& name) {
    auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    if (!name.empty() && isSeparator(name[0])) {
        return true;
    }
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') {
        return true;
    }
    size_t start = 0;
    // Each pass examines one component between separators. "a/.." yields "a" and then "..", which
    // is refused, while "a..b" is a single component and passes.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) {
            ++end;
        }
        if (name.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

bool ZipExtractor::extractAll() {
    unz_global_info global;
    if (unzGetGlobalInfo(_zip, &global) != UNZ_OK) {
        return false;
    }
    for (uLong entry = 0; entry < global.number_entry; ++entry) {
        std::string name;
        unz_file_info info;
        if (!readEntryInfo(&name, &info)) {
            return false;
        }
        if (!isUnsafeEntryName(name)) {
            createDirectoriesOf(name);
            const bool isFile = name.empty() || name.back() != '/';
            if (isFile && !extractFile(name, info.uncompressed_size)) {
                return false;
            }
        }
        if (entry + 1 < global.number_entry && unzGoToNextFile(_zip) != UNZ_OK) {
            return false;
        }
    }
    return true;
}

bool ZipExtractor::readEntryInfo(std::string* name, unz_file_info* info) {
    char buffer[kNameBufferBytes];
    if (unzGetCurrentFileInfo(_zip, info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) !=
        UNZ_OK) {
        return false;
    }
    // The reader fills the whole buffer without a terminator for names that do not fit.
    if (info->size_filename >= sizeof buffer) {
        return false;
    }
    name->assign(buffer, strnlen(buffer, info->size_filename));
    return true;
}

void ZipExtractor::createDirectoriesOf(const std::string& name) const {
    FileUtils* files = FileUtils::getInstance();
    // Parents come before children: "a/b/c.txt" creates "a", then "a/b". Results are not checked
    // here; a missing folder shows up when the file in it cannot be opened.
    for (size_t slash = name.find('/'); slash != std::string::npos;
         slash = name.find('/', slash + 1)) {
        files->createDirectory(_destDir + name.substr(0, slash));
    }
}

bool ZipExtractor::extractFile(const std::string& name, uLong declaredSize) {
    if (unzOpenCurrentFile(_zip) != UNZ_OK) {
        return false;
    }
    std::FILE* out = std::fopen((_destDir + name).c_str(), "wbe");
    if (out == nullptr) {
        unzCloseCurrentFile(_zip);
        return false;
    }
    const bool copied = copyEntryTo(out, declaredSize);
    const bool closed = std::fclose(out) == 0;
    // Closing a fully read entry checks its CRC.
    const bool intact = unzCloseCurrentFile(_zip) == UNZ_OK;
    return copied && closed && intact;
}

bool ZipExtractor::copyEntryTo(std::FILE* out, uLong declaredSize) {
    uLong written = 0;
    int got = 0;
    while ((got = unzReadCurrentFile(_zip, _chunk.data(), _chunk.size())) > 0) {
        if (std::fwrite(_chunk.data(), 1, static_cast<size_t>(got), out) !=
            static_cast<size_t>(got)) {
            return false;
        }
        written += static_cast<uLong>(got);
    }
    return got == 0 && written == declaredSize;
}
