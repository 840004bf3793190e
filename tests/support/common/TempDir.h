#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A private folder for one test, removed with everything in it when the object goes; kept when
// TABLEHOST_KEEP_TEST_DIRS is set, to look into after a failure. path() is empty when the
// folder could not be made.
class TempDir {
public:
    // The folder is made below the system's temporary folder ($TMPDIR or /tmp) as
    // <stem>-XXXXXX.
    explicit TempDir(const std::string& stem = "th-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) != nullptr) {
            _path = pattern;
        }
    }
    ~TempDir() {
        if (!_path.empty() && getenv("TABLEHOST_KEEP_TEST_DIRS") == nullptr) {
            std::error_code ignored;
            std::filesystem::remove_all(_path, ignored);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Without a trailing "/".
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& relative) const { return _path + "/" + relative; }

    // Writes the bytes to path()/relative, creating the parent folders; the file's path.
    std::string write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path full = std::filesystem::path(_path) / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return full.string();
    }
    // The bytes of path()/relative; empty when the file is missing.
    std::string read(const std::string& relative) const {
        std::ifstream in(*this / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string _path;
};
