/*
 * Works out the user's home, data and pictures directories from environment variables, the
 * password database and the desktop's user-dirs.dirs file. Each lookup falls back to a fixed
 * default when its source is unset or not an absolute path. The pictures lookup builds on the home
 * directory, both to expand $HOME and to find the configuration file.
 */
#include "base/UserDirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace cocos2d {

namespace {

// An environment variable that holds an absolute path, or "".
std::string absoluteFromEnv(const char* name) {
    const char* value = getenv(name);
    // A relative value counts as unset, so callers go on to their default.
    return (value && value[0] == '/') ? std::string(value) : std::string();
}

std::string withoutTrailingSlashes(std::string path) {
    // The size check keeps the root directory as "/" instead of emptying it.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: "$HOME/rel" or an absolute path in quotes.
std::string picturesDirFromUserDirs(const std::string& home) {
    std::string config = absoluteFromEnv("XDG_CONFIG_HOME");
    if (config.empty()) {
        config = home + "/.config";
    }
    std::ifstream in(config + "/user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    // A missing file ends the loop at once and gives "". The first line with a usable value wins.
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0) {
            continue;
        }
        std::string value;
        for (size_t i = start + key.size(); i < line.size() && line[i] != '"'; ++i) {
            // A backslash is dropped and the next character taken literally, so an escaped quote
            // does not end the value.
            if (line[i] == '\\' && i + 1 < line.size()) {
                ++i;
            }
            value += line[i];
        }
        if (value.compare(0, 5, "$HOME") == 0) {
            value = home + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            return withoutTrailingSlashes(value);
        }
    }
    return std::string();
}

}  // namespace

std::string userHomeDirectory() {
    std::string home = absoluteFromEnv("HOME");
    if (home.empty()) {
        const passwd* pw = getpwuid(getuid());
        home = (pw && pw->pw_dir) ? pw->pw_dir : "/tmp";
    }
    return withoutTrailingSlashes(home);
}

std::string userDataDirectory() {
    std::string data = absoluteFromEnv("XDG_DATA_HOME");
    return data.empty() ? userHomeDirectory() + "/.local/share" : withoutTrailingSlashes(data);
}

std::string userPicturesDirectory() {
    std::string home = userHomeDirectory();
    std::string dir = picturesDirFromUserDirs(home);
    return dir.empty() ? home + "/Pictures" : dir;
}

}  // namespace cocos2d
