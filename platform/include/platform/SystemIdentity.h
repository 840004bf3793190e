// What the operating system and the processor say about themselves: the distribution's
// os-release file, uname and the processor's brand string (cpuid).
#pragma once

#include <optional>
#include <string>

namespace platform {

// The PRETTY_NAME of an os-release file (quotes and escapes removed); none when the file is
// missing or has no such line.
std::optional<std::string> osReleasePrettyName(const std::string& path);
// The same from /etc/os-release, else /usr/lib/os-release.
std::optional<std::string> osReleasePrettyName();

struct KernelIdentity {
    std::string name;     // "Linux"
    std::string release;  // "6.1.0-18-amd64"
    std::string machine;  // "x86_64", "aarch64", "i686", ...
};
// None when uname fails.
std::optional<KernelIdentity> kernelIdentity();

// The 48 bytes of the processor's brand string as the brand leaves 0x80000002..0x80000004 give
// them (eax, ebx, ecx, edx of each), zeros included; none when the processor does not report
// those leaves or is no x86.
std::optional<std::string> cpuBrandBytes();

}  // namespace platform
