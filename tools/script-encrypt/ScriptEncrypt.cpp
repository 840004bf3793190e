/*
 * Encrypts one script or a whole directory tree, copying what needs no encryption. run sends each
 * regular file through encryptFile, which reads it whole, decides by extension and signature, and
 * writes the result. The signature stands unencrypted in front of the output, and is how a later
 * run recognizes a file that is already done. The first failure stops the run, and files written
 * before it stay.
 */
#include "ScriptEncrypt.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scripting/Xxtea.h"

namespace fs = std::filesystem;

namespace {

bool readFile(const fs::path& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    *bytes = content.str();
    return !in.bad();
}

bool writeFile(const fs::path& path, const std::string& bytes) {
    // A directory that can't be created is not reported here: opening the file below then fails
    // and gives false.
    std::error_code ignored;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ignored);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool isScript(const fs::path& path) {
    return path.extension() == ".lua" || path.extension() == ".luac";
}

}  // namespace

std::string ScriptEncrypt::encrypt(const std::string& plain) const {
    return _signature + cocos2d::xxtea::encrypt(plain.data(), plain.size(),
                                                reinterpret_cast<const unsigned char*>(_key.data()),
                                                _key.size());
}

bool ScriptEncrypt::isSigned(const std::string& bytes) const {
    // Input shorter than the signature compares unequal, so it counts as unsigned.
    return bytes.compare(0, _signature.size(), _signature) == 0;
}

bool ScriptEncrypt::encryptFile(const std::string& input, const std::string& output,
                                std::string* error) const {
    std::string bytes;
    if (!readFile(input, &bytes)) {
        *error = "cannot read " + input;
        return false;
    }
    // The input's name decides, not the output's. The signature test keeps a second run from
    // encrypting a script twice.
    const bool encrypt = isScript(input) && !isSigned(bytes);
    if (!writeFile(output, encrypt ? this->encrypt(bytes) : bytes)) {
        *error = "cannot write " + output;
        return false;
    }
    return true;
}

bool ScriptEncrypt::run(const std::string& input, const std::string& output, bool luacNames,
                        std::string* error) const {
    std::error_code failure;
    // Also false for a path that doesn't exist, which encryptFile then reports as unreadable. In
    // this case the output name is used as given, whatever luacNames says.
    if (!fs::is_directory(input, failure)) {
        return encryptFile(input, output, error);
    }
    for (fs::recursive_directory_iterator it(input, failure), end; !failure && it != end;
         it.increment(failure)) {
        if (!it->is_regular_file(failure)) {
            continue;
        }
        // With input "in" and output "out", "in/a/b.lua" goes to "out/a/b.lua", or to
        // "out/a/b.luac" with luacNames.
        fs::path target = fs::path(output) / fs::relative(it->path(), input);
        if (luacNames && target.extension() == ".lua") {
            target.replace_extension(".luac");
        }
        if (!encryptFile(it->path().string(), target.string(), error)) {
            return false;
        }
    }
    // A failed step also ends the loop, so this tells an error from the normal end of the tree.
    if (failure) {
        *error = "cannot read the directory " + input + ": " + failure.message();
        return false;
    }
    return true;
}
