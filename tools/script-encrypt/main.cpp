// script-encrypt: encrypts Lua scripts with the host's script key and signature.
//
//   script-encrypt --key-file FILE --sign SIGNATURE [--luac] INPUT OUTPUT
//
// INPUT is a script or a directory of them. The key is read from FILE (its bytes as they are,
// without a trailing newline) or, without --key-file, from the environment variable
// TABLEHOST_SCRIPT_KEY; it is never taken from the command line, where other users could see it.
// It must be 10 bytes, as the host's script key is.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ScriptEncrypt.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: script-encrypt [--key-file FILE] --sign SIGNATURE [--luac] INPUT OUTPUT\n"
                 "  the key comes from FILE or from $TABLEHOST_SCRIPT_KEY\n");
    return 2;
}

// The file's bytes without a trailing line end.
bool readKeyFile(const char* path, std::string* key, std::string* error) {
    std::FILE* file = std::fopen(path, "rb");
    key->clear();
    char chunk[256];
    size_t got = 0;
    while (file != nullptr && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        key->append(chunk, got);
    }
    const bool failed = file == nullptr || std::ferror(file) != 0;
    const int reason = errno;
    if (file != nullptr) {
        std::fclose(file);
    }
    if (failed) {
        *error = std::string("cannot read the key file ") + path + ": " + std::strerror(reason);
        return false;
    }
    while (!key->empty() && (key->back() == '\n' || key->back() == '\r')) {
        key->pop_back();
    }
    if (key->empty()) {
        *error = std::string("the key file ") + path + " is empty";
        return false;
    }
    return true;
}

// The host holds a key of exactly this many bytes (TABLEHOST_SCRIPT_KEY); XXTEA would take a
// shorter or longer one, zero-padded or cut to 16 bytes, and make scripts no host decrypts.
constexpr size_t kScriptKeyLength = 10;

// The key from the file, or from the environment without one; false with the reason in *error.
bool readKey(const char* keyFile, std::string* key, std::string* error) {
    if (keyFile == nullptr) {
        const char* fromEnvironment = std::getenv("TABLEHOST_SCRIPT_KEY");
        *key = fromEnvironment != nullptr ? fromEnvironment : "";
        if (key->empty()) {
            *error = "no key (give --key-file or TABLEHOST_SCRIPT_KEY)";
            return false;
        }
    } else if (!readKeyFile(keyFile, key, error)) {
        return false;
    }
    if (key->size() != kScriptKeyLength) {
        *error = "the key is " + std::to_string(key->size()) + " bytes; the host's script key is " +
                 std::to_string(kScriptKeyLength) + " bytes";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* keyFile = nullptr;
    const char* signature = nullptr;
    bool luacNames = false;
    const char* paths[2] = {nullptr, nullptr};
    int pathCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--key-file") == 0 && i + 1 < argc) {
            keyFile = argv[++i];
        } else if (std::strcmp(argv[i], "--sign") == 0 && i + 1 < argc) {
            signature = argv[++i];
        } else if (std::strcmp(argv[i], "--luac") == 0) {
            luacNames = true;
        } else if (argv[i][0] != '-' && pathCount < 2) {
            paths[pathCount++] = argv[i];
        } else {
            return usage();
        }
    }
    if (signature == nullptr || signature[0] == '\0' || pathCount != 2) {
        return usage();
    }
    std::string key;
    std::string error;
    if (!readKey(keyFile, &key, &error)) {
        std::fprintf(stderr, "script-encrypt: %s\n", error.c_str());
        return 2;
    }
    if (!ScriptEncrypt(key, signature).run(paths[0], paths[1], luacNames, &error)) {
        std::fprintf(stderr, "script-encrypt: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
