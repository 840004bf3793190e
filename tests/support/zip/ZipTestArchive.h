// Zip archives for tests, written at test time by Python's zipfile (make_zip.py), so that the
// extraction is checked against archives of an independent writer.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ProcessSpawn.h"

namespace ziptest {

struct ZipEntry {
    ZipEntry(std::string name, std::string data, const char* kind = "file", bool stored = false,
             std::optional<std::string> declared = std::nullopt)
        : name(std::move(name)),
          data(std::move(data)),
          kind(kind),
          stored(stored),
          declared(std::move(declared)) {}

    std::string name;  // may hold zero bytes (written through a patch)
    std::string data;
    const char* kind;  // "file", "dir" or "symlink"
    bool stored;       // else deflated
    // When set, the headers declare the size and CRC of these bytes instead of data's.
    std::optional<std::string> declared;
};

// A byte replacement made in the written archive, at every occurrence.
struct BytePatch {
    std::string from;
    std::string to;
};

inline std::string hexOf(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// Writes the archive; true when make_zip.py succeeded. A name holding a zero byte is written
// with 0x01 in its place and patched afterwards (zipfile cuts names at a zero byte).
inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries,
                     std::vector<BytePatch> patches = {}) {
    std::string manifest = "[";
    for (const ZipEntry& entry : entries) {
        std::string name = entry.name;
        if (name.find('\0') != std::string::npos) {
            std::string placeholder = name;
            for (char& c : placeholder) {
                c = c == '\0' ? '\x01' : c;
            }
            patches.push_back({placeholder, name});
            name = placeholder;
        }
        manifest += std::string(manifest.size() > 1 ? "," : "") + "{\"name\":\"" + hexOf(name) +
                    "\",\"data\":\"" + hexOf(entry.data) + "\",\"kind\":\"" + entry.kind +
                    "\",\"stored\":" + (entry.stored ? "true" : "false") +
                    (entry.declared ? ",\"declared\":\"" + hexOf(*entry.declared) + "\"" : "") +
                    "}";
    }
    if (!patches.empty()) {
        manifest += std::string(manifest.size() > 1 ? "," : "") + "{\"patch\":[";
        for (size_t i = 0; i < patches.size(); ++i) {
            manifest += std::string(i ? "," : "") + "[\"" + hexOf(patches[i].from) + "\",\"" +
                        hexOf(patches[i].to) + "\"]";
        }
        manifest += "]}";
    }
    manifest += "]";
    platform::SpawnOptions options;
    options.standardInput = manifest;
    std::optional<platform::SpawnedProcess> python =
        platform::spawnProcess("/usr/bin/python3", {"python3", TABLEHOST_MAKE_ZIP, path}, options);
    if (!python) {
        return false;
    }
    if (!python->process.waitForExit(std::chrono::seconds(30))) {
        python->process.terminate();
        return false;
    }
    return python->process.exitCode() == 0;
}

}  // namespace ziptest
