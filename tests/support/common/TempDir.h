#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A private directory for one test, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() /
                               ("th-test-" + std::to_string(getpid()) + "-XXXXXX"))
                                  .string();
        char* made = mkdtemp(pattern.data());
        if (made) {
            _path = made;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Without a trailing "/".
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& relative) const { return _path + "/" + relative; }

    // Writes the bytes to path()/relative, creating the parent directories.
    std::string write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path full = std::filesystem::path(_path) / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary) << bytes;
        return full.string();
    }

private:
    std::string _path;
};
