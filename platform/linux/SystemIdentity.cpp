/*
 * Describes the system the program runs on: the distribution's name from os-release, the kernel's
 * names from uname and the processor's brand text from CPUID. The look-ups share no state, and
 * they give an empty optional when their source is unavailable or lacks the value.
 */
#include "platform/SystemIdentity.h"

#include <sys/utsname.h>

#include <cstring>
#include <fstream>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace platform {

namespace {

// A value of an os-release line: optionally enclosed in double or single quotes, with the
// shell-style backslash escapes of \" \\ \$ \` removed.
std::string unquoteOsReleaseValue(const std::string& raw) {
    // A value without a matching pair of quotes is returned as it is. The size check keeps a lone
    // quote from counting as both ends.
    if (raw.size() < 2 || (raw.front() != '"' && raw.front() != '\'') ||
        raw.back() != raw.front()) {
        return raw;
    }
    const std::string inner = raw.substr(1, raw.size() - 2);
    if (raw.front() == '\'') {
        return inner;
    }
    std::string value;
    for (size_t i = 0; i < inner.size(); ++i) {
        // Stepping over the backslash leaves the escaped character to be appended: a\$b becomes
        // a$b, while a\nb keeps its backslash.
        if (inner[i] == '\\' && i + 1 < inner.size() && strchr("\"\\$`", inner[i + 1]) != nullptr) {
            ++i;
        }
        value += inner[i];
    }
    return value;
}

}  // namespace

std::optional<std::string> osReleasePrettyName(const std::string& path) {
    std::ifstream in(path);
    const std::string key = "PRETTY_NAME=";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            return unquoteOsReleaseValue(line.substr(key.size()));
        }
    }
    return std::nullopt;
}

std::optional<std::string> osReleasePrettyName() {
    std::optional<std::string> name = osReleasePrettyName("/etc/os-release");
    // The second file is tried both when the first is missing and when it has no such line.
    return name ? name : osReleasePrettyName("/usr/lib/os-release");
}

std::optional<KernelIdentity> kernelIdentity() {
    struct utsname names;
    if (uname(&names) != 0) {
        return std::nullopt;
    }
    return KernelIdentity{names.sysname, names.release, names.machine};
}

std::optional<std::string> cpuBrandBytes() {
#if defined(__x86_64__) || defined(__i386__)
    constexpr unsigned kFirstBrandLeaf = 0x80000002;
    constexpr unsigned kLastBrandLeaf = 0x80000004;
    // __get_cpuid_max gives 0 when the extended leaves are not supported, so this check covers
    // that case too.
    if (__get_cpuid_max(0x80000000, nullptr) < kLastBrandLeaf) {
        return std::nullopt;
    }
    std::string bytes;
    for (unsigned leaf = kFirstBrandLeaf; leaf <= kLastBrandLeaf; ++leaf) {
        unsigned registers[4] = {};
        __cpuid(leaf, registers[0], registers[1], registers[2], registers[3]);
        // Three leaves of 16 bytes give 48 bytes, with EAX, EBX, ECX and EDX in the order of the
        // text. Zero bytes that pad it stay in the result.
        bytes.append(reinterpret_cast<const char*>(registers), sizeof registers);
    }
    return bytes;
#else
    return std::nullopt;
#endif
}

}  // namespace platform
