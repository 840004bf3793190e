#pragma once

#include <string>
#include <utility>

// Encrypts Lua scripts for the host: each output file is the signature followed by the XXTEA
// encryption of the script under the key (see scripting/Xxtea.h).
class ScriptEncrypt {
public:
    ScriptEncrypt(std::string key, std::string signature)
        : _key(std::move(key)), _signature(std::move(signature)) {}

    // The signed, encrypted form of the bytes.
    std::string encrypt(const std::string& plain) const;
    bool isSigned(const std::string& bytes) const;

    // A file into a file, or every file of a directory tree into the same tree under output:
    // ".lua" and ".luac" files are encrypted (those already signed are copied as they are),
    // other files are copied. With luacNames, ".lua" outputs are named ".luac". False with a
    // message in *error on the first failure.
    bool run(const std::string& input, const std::string& output, bool luacNames,
             std::string* error) const;

private:
    bool encryptFile(const std::string& input, const std::string& output, std::string* error) const;

    std::string _key;
    std::string _signature;
};
