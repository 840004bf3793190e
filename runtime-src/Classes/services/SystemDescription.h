// The description of the machine that scripts read through LuaExtand:getCurOperatinSystemInfo:
// the operating system's name with its word size, and the processor's brand string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/SystemIdentity.h"

// Processor architectures in the numbering of the Windows system information.
constexpr int kArchitectureX86 = 0;
constexpr int kArchitectureArm = 5;
constexpr int kArchitectureItanium = 6;
constexpr int kArchitectureX64 = 9;
constexpr int kArchitectureArm64 = 12;
constexpr int kArchitectureUnknown = 0xFFFF;

// What Windows reports about its version and the machine.
struct WindowsVersionInfo {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platformId = 0;
    uint32_t suiteMask = 0;
    uint32_t productType = 0;  // 1: a workstation
    int processorArchitecture = kArchitectureUnknown;
    bool serverR2 = false;  // the system metric of the R2 server release
};

// The Windows naming: the version's name, "." and the build number unless it is 0, and the word
// size; "Unknown operating system" alone for versions without a name of their own.
std::string windowsOsName(const WindowsVersionInfo& version);

// " X64" for x64 and Itanium, " X32" for everything else (Arm included).
std::string wordSizeSuffix(int processorArchitecture);
// The architecture number of a uname machine name.
int processorArchitectureOf(const std::string& machine);

// The Linux naming: the distribution's pretty name, or the kernel's name and release without
// one, followed by the word size of the kernel's machine; "" when the kernel cannot be asked.
std::string linuxOsName(const std::optional<std::string>& prettyName,
                        const std::optional<platform::KernelIdentity>& kernel);

// The brand text of the 48 brand bytes: up to the first zero byte, blanks kept; "" for none.
std::string cpuBrandText(const std::optional<std::string>& brandBytes);

// This machine.
std::string getOsName();
std::string getCpuBrand();
