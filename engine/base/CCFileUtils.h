#pragma once

#include <string>
#include <vector>

namespace cocos2d {

// Files of the game: resource root, search paths and the per-user writable directory.
// Paths use "/". A relative search path is taken below the default resource root. The root is
// one of the search paths and keeps its place among them: paths put in front come before it,
// appended ones after it, and changing the root does not move it.
class FileUtils {
public:
    static FileUtils* getInstance();
    static void destroyInstance();

    // The writable directory, ending in "/" and created when missing. Defaults to
    // $XDG_DATA_HOME/tablehost/ (or ~/.local/share/tablehost/).
    std::string getWritablePath() const;
    // An empty path restores the default; "/" is appended when missing.
    void setWritablePath(const std::string& writablePath);

    // "/" is appended to a non-empty root when missing.
    void setDefaultResourceRootPath(const std::string& path);
    const std::string& getDefaultResourceRootPath() const { return _defaultResRootPath; }

    // Appends (or prepends when front) a search path; an existing one is not added twice.
    void addSearchPath(const std::string& path, bool front = false);
    // The root follows these paths unless it is one of them.
    void setSearchPaths(const std::vector<std::string>& searchPaths);
    // The resolved paths in lookup order, each ending in "/", the resource root among them.
    const std::vector<std::string>& getSearchPaths() const { return _searchPaths; }
    const std::vector<std::string>& getOriginalSearchPaths() const { return _originalSearchPaths; }

    // The full path of an existing regular file, or "" when there is none. An absolute name is
    // taken as it is when the file exists; otherwise (and for relative names) the name, without
    // leading "/", is looked up in each search path in order.
    std::string fullPathForFilename(const std::string& filename) const;

    // The whole file found through fullPathForFilename, zero bytes included; "" when the file is
    // missing or unreadable.
    std::string getStringFromFile(const std::string& filename) const;
    std::string getDataFromFile(const std::string& filename) const;

    // Writes the bytes to the path (created or truncated). False on any failure.
    bool writeStringToFile(const std::string& data, const std::string& fullPath) const;
    bool writeDataToFile(const std::string& data, const std::string& fullPath) const;

    // A file found through the search paths (or an existing absolute one).
    bool isFileExist(const std::string& filename) const;
    // An absolute directory, or a relative one found through the search paths.
    bool isDirectoryExist(const std::string& dirPath) const;
    bool isAbsolutePath(const std::string& path) const;
    // Creates the directory and its missing parents; true when it exists afterwards.
    bool createDirectory(const std::string& dirPath) const;
    // Removes the directory with everything in it.
    bool removeDirectory(const std::string& dirPath) const;
    bool removeFile(const std::string& filePath) const;
    bool renameFile(const std::string& oldFullPath, const std::string& newFullPath) const;
    // Size in bytes of a file found through the search paths, -1 when there is none.
    long getFileSize(const std::string& filename) const;

    // Whether a lookup that finds nothing is logged.
    void setPopupNotify(bool notify) { _popupNotify = notify; }
    bool isPopupNotify() const { return _popupNotify; }

private:
    FileUtils();
    std::string resolveSearchPath(const std::string& path) const;
    std::string lookUp(const std::string& filename) const;
    void rebuildSearchPaths();
    static std::string defaultWritablePath();

    std::string _writablePath;  // "" = the default
    std::string _defaultResRootPath;
    std::vector<std::string> _originalSearchPaths;
    // How many of the original search paths come before the resource root.
    size_t _rootPosition = 0;
    std::vector<std::string> _searchPaths;
    bool _popupNotify = true;
};

}  // namespace cocos2d
