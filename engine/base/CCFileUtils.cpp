/*
 * Resolves file names against an ordered list of search paths and does the file operations of the
 * game. The paths are kept as given, and the resolved list is rebuilt from them whenever they or
 * the resource root change. Reads and size queries go through the lookup, while writing, creating,
 * removing and renaming take the path as it stands. Failures come back as an empty string, false
 * or -1, not as exceptions for a missing file.
 */
#include "base/CCFileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

#include "base/CCLog.h"
#include "base/UserDirs.h"

namespace cocos2d {

namespace fs = std::filesystem;

namespace {

FileUtils* g_fileUtils = nullptr;

// An empty path stays empty: turning it into "/" would make an unset resource root mean the file
// system's root instead of the working directory.
std::string withTrailingSlash(std::string path) {
    if (!path.empty() && path.back() != '/') {
        path += '/';
    }
    return path;
}

// stat() follows symbolic links, so a link to a regular file counts as one.
bool isRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The first search path holding a regular file of that name (already without leading "/").
std::string findInSearchPaths(const std::vector<std::string>& searchPaths,
                              const std::string& name) {
    for (const std::string& searchPath : searchPaths) {
        std::string candidate = searchPath + name;
        if (isRegularFile(candidate)) {
            return candidate;
        }
    }
    return std::string();
}

// An empty file and one that cannot be opened give the same result; callers who must tell them
// apart need isFileExist() or getFileSize().
std::string readWholeFile(const std::string& fullPath) {
    if (fullPath.empty()) {
        return std::string();
    }
    std::ifstream in(fullPath, std::ios::binary);
    if (!in) {
        return std::string();
    }
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::string();
    }
    return data;
}

}  // namespace

FileUtils* FileUtils::getInstance() {
    if (!g_fileUtils) {
        g_fileUtils = new FileUtils();
    }
    return g_fileUtils;
}

void FileUtils::destroyInstance() {
    delete g_fileUtils;
    g_fileUtils = nullptr;
}

FileUtils::FileUtils() {
    rebuildSearchPaths();
}

std::string FileUtils::defaultWritablePath() {
    return userDataDirectory() + "/tablehost/";
}

std::string FileUtils::getWritablePath() const {
    std::string path = _writablePath.empty() ? defaultWritablePath() : _writablePath;
    // Checked on every call, so a directory deleted while running is made again. When that fails
    // the path is still returned and later writes report the error.
    if (!isDirectory(path) && !createDirectory(path)) {
        log("FileUtils: cannot create the writable directory %s", path.c_str());
    }
    return path;
}

void FileUtils::setWritablePath(const std::string& writablePath) {
    _writablePath = withTrailingSlash(writablePath);
}

void FileUtils::setDefaultResourceRootPath(const std::string& path) {
    _defaultResRootPath = withTrailingSlash(path);
    rebuildSearchPaths();
}

std::string FileUtils::resolveSearchPath(const std::string& path) const {
    // With the root "/game/", "res" becomes "/game/res/", while "/opt/res" becomes "/opt/res/"
    // whatever the root is.
    std::string resolved = isAbsolutePath(path) ? path : _defaultResRootPath + path;
    return withTrailingSlash(resolved);
}

// Puts the root in after _rootPosition of the original paths. With originals "a" and "b", position
// 1 and root "/g/", the order is "/g/a/", "/g/", "/g/b/".
void FileUtils::rebuildSearchPaths() {
    std::vector<std::string> ordered;
    for (size_t i = 0; i < _originalSearchPaths.size(); ++i) {
        if (i == _rootPosition) {
            ordered.push_back(_defaultResRootPath);
        }
        ordered.push_back(resolveSearchPath(_originalSearchPaths[i]));
    }
    // The loop cannot place a root that follows the last path, nor one without any other paths.
    if (_rootPosition >= _originalSearchPaths.size()) {
        ordered.push_back(_defaultResRootPath);
    }
    // A path named twice is searched at its first place.
    _searchPaths.clear();
    for (std::string& path : ordered) {
        if (std::find(_searchPaths.begin(), _searchPaths.end(), path) == _searchPaths.end()) {
            _searchPaths.push_back(std::move(path));
        }
    }
}

void FileUtils::addSearchPath(const std::string& path, bool front) {
    std::string resolved = resolveSearchPath(path);
    // Resolved forms are compared, so below the root "/g/" the paths "a", "a/" and "/g/a" are the
    // same. A known path keeps its place even when front is asked for.
    bool known = std::any_of(
        _originalSearchPaths.begin(), _originalSearchPaths.end(),
        [&](const std::string& original) { return resolveSearchPath(original) == resolved; });
    if (known) {
        return;
    }
    if (front) {
        _originalSearchPaths.insert(_originalSearchPaths.begin(), path);
        // Keeps the root behind the new path: from root, "a" (position 0), adding "b" in front
        // gives "b", root, "a" (position 1).
        ++_rootPosition;
    } else {
        _originalSearchPaths.push_back(path);
    }
    rebuildSearchPaths();
}

void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths) {
    _originalSearchPaths = searchPaths;
    // Places the root last; if the paths name it themselves, the removal of duplicates keeps that
    // earlier place.
    _rootPosition = searchPaths.size();
    rebuildSearchPaths();
}

bool FileUtils::isAbsolutePath(const std::string& path) const {
    return !path.empty() && path[0] == '/';
}

std::string FileUtils::lookUp(const std::string& filename) const {
    if (filename.empty()) {
        return std::string();
    }
    if (isAbsolutePath(filename) && isRegularFile(filename)) {
        return filename;
    }
    // Game scripts name files "/src/..." and mean the search paths, as on the engine's Windows
    // build: leading "/" of a name that is not an existing absolute file are dropped.
    size_t start = filename.find_first_not_of('/');
    // The name is empty or consists of "/" alone, so there is nothing to look up.
    if (start == std::string::npos) {
        return std::string();
    }
    // For example, "/src/main.lua" that does not exist as such is searched as "src/main.lua" below
    // each path.
    return findInSearchPaths(_searchPaths, filename.substr(start));
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const {
    std::string found = lookUp(filename);
    if (found.empty() && _popupNotify) {
        log("fullPathForFilename: No file found at %s. Possible missing file.", filename.c_str());
    }
    return found;
}

std::string FileUtils::getStringFromFile(const std::string& filename) const {
    return readWholeFile(fullPathForFilename(filename));
}

std::string FileUtils::getDataFromFile(const std::string& filename) const {
    return readWholeFile(fullPathForFilename(filename));
}

bool FileUtils::writeStringToFile(const std::string& data, const std::string& fullPath) const {
    FILE* out = fopen(fullPath.c_str(), "wb");
    if (!out) {
        return false;
    }
    bool written = fwrite(data.data(), 1, data.size(), out) == data.size();
    // fclose() writes out buffered data, so a full disk may show up only here. It stands first in
    // the condition so that the file is closed even after a short write.
    return fclose(out) == 0 && written;
}

bool FileUtils::writeDataToFile(const std::string& data, const std::string& fullPath) const {
    return writeStringToFile(data, fullPath);
}

bool FileUtils::isFileExist(const std::string& filename) const {
    // Uses lookUp() directly, so asking about a missing file logs nothing.
    return !lookUp(filename).empty();
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const {
    if (dirPath.empty()) {
        return false;
    }
    if (isAbsolutePath(dirPath)) {
        return isDirectory(dirPath);
    }
    return std::any_of(_searchPaths.begin(), _searchPaths.end(),
                       [&](const std::string& sp) { return isDirectory(sp + dirPath); });
}

bool FileUtils::createDirectory(const std::string& dirPath) const {
    if (dirPath.empty()) {
        return false;
    }
    std::error_code error;
    fs::create_directories(dirPath, error);
    // The outcome decides, not the error code: a directory that was already there is a success, a
    // regular file of that name is not.
    return isDirectory(dirPath);
}

bool FileUtils::removeDirectory(const std::string& dirPath) const {
    std::error_code error;
    // remove_all() reports no error for a missing path, so this test is what makes that case
    // false.
    if (!isDirectory(dirPath)) {
        return false;
    }
    fs::remove_all(dirPath, error);
    return !error;
}

bool FileUtils::removeFile(const std::string& filePath) const {
    return !filePath.empty() && unlink(filePath.c_str()) == 0;
}

bool FileUtils::renameFile(const std::string& oldFullPath, const std::string& newFullPath) const {
    // An existing file at the new path is replaced; a move to another file system fails.
    return rename(oldFullPath.c_str(), newFullPath.c_str()) == 0;
}

long FileUtils::getFileSize(const std::string& filename) const {
    // A missing file is logged here too, unless setPopupNotify(false) was called.
    std::string fullPath = fullPathForFilename(filename);
    struct stat st;
    if (fullPath.empty() || stat(fullPath.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<long>(st.st_size);
}

}  // namespace cocos2d
