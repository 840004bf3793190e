// script-encrypt: encrypts Lua scripts with the host's script key and signature.
//
//   script-encrypt --key-file FILE --sign SIGNATURE [--luac] INPUT OUTPUT
//
// INPUT is a script or a directory of them. The key is read from FILE (its bytes as they are,
// without a trailing newline) or, without --key-file, from the environment variable
// TABLEHOST_SCRIPT_KEY; it is never taken from the command line, where other users could see it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ScriptEncrypt.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: script-encrypt [--key-file FILE] --sign SIGNATURE [--luac] INPUT OUTPUT\n"
                 "  the key comes from FILE or from $TABLEHOST_SCRIPT_KEY\n");
    return 2;
}

bool readKey(const char* keyFile, std::string* key) {
    if (keyFile == nullptr) {
        const char* fromEnvironment = std::getenv("TABLEHOST_SCRIPT_KEY");
        if (fromEnvironment == nullptr) {
            return false;
        }
        *key = fromEnvironment;
        return !key->empty();
    }
    std::ifstream in(keyFile, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    *key = content.str();
    while (!key->empty() && (key->back() == '\n' || key->back() == '\r')) {
        key->pop_back();
    }
    return !key->empty();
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
    if (!readKey(keyFile, &key)) {
        std::fprintf(stderr, "script-encrypt: no key (give --key-file or TABLEHOST_SCRIPT_KEY)\n");
        return 2;
    }
    std::string error;
    if (!ScriptEncrypt(key, signature).run(paths[0], paths[1], luacNames, &error)) {
        std::fprintf(stderr, "script-encrypt: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
