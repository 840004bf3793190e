/*
 * Builds the text that names the operating system and the processor. For Windows, the major
 * version selects a helper, the helper selects a name by minor version and product type, and
 * windowsOsName appends the build number and word size. For Linux, the distribution's name or the
 * kernel's identity takes the place of the version lookup, and the same word-size suffix follows.
 * These functions work only on their arguments and keep no state; getOsName and getCpuBrand at the
 * end feed them with what the platform layer reports.
 */
#include "services/SystemDescription.h"

#include <cstdio>
#include <cstring>

namespace {

// windowsOsName compares against this text to recognise a version it has no name for, so the
// lookups must return exactly this constant in that case.
const char* const kUnknownSystem = "Unknown operating system";
constexpr uint32_t kPlatformWin32Windows = 1;
constexpr uint32_t kPlatformWin32Nt = 2;
constexpr uint32_t kWorkstation = 1;
constexpr uint32_t kSuiteHomeServer = 0x8000;
constexpr size_t kBrandBytes = 48;

// Workstation and server names of one version.
const char* byProduct(const WindowsVersionInfo& v, const char* workstation, const char* server) {
    // Every product type other than 1 counts as a server, including the 0 of a default-constructed
    // WindowsVersionInfo.
    return v.productType == kWorkstation ? workstation : server;
}

const char* windows4Name(const WindowsVersionInfo& v) {
    switch (v.minor) {
        case 0:
            return v.platformId == kPlatformWin32Nt        ? "Microsoft Windows NT 4.0"
                   : v.platformId == kPlatformWin32Windows ? "Microsoft Windows 95"
                                                           : "";
        case 10:
            return "Microsoft Windows 98";
        case 90:
            return "Microsoft Windows Me";
        default:
            return kUnknownSystem;
    }
}

const char* windows5Name(const WindowsVersionInfo& v) {
    switch (v.minor) {
        case 0:
            return "Microsoft Windows 2000";
        case 1:
            return "Microsoft Windows XP";
        case 2:
            // Version 5.2 is shared by a 64-bit workstation release and the server releases, so
            // the workstation is picked out by product type and architecture before the server
            // names are considered.
            if (v.productType == kWorkstation && v.processorArchitecture == kArchitectureX64) {
                return "Microsoft Windows XP Professional x64 Edition";
            }
            if (v.suiteMask == kSuiteHomeServer) {
                return "Microsoft Windows Home Server";
            }
            return v.serverR2 ? "Microsoft Windows Server 2003 R2"
                              : "Microsoft Windows Server 2003";
        default:
            return kUnknownSystem;
    }
}

const char* windows6Name(const WindowsVersionInfo& v) {
    switch (v.minor) {
        case 0:
            return byProduct(v, "Microsoft Windows Vista", "Microsoft Windows Server 2008");
        case 1:
            return byProduct(v, "Microsoft Windows 7", "Microsoft Windows Server 2008 R2");
        case 2:
            return byProduct(v, "Microsoft Windows 8", "Microsoft Windows Server 2012");
        case 3:
            return byProduct(v, "Microsoft Windows 8.1", "Microsoft Windows Server 2012 R2");
        default:
            return "";
    }
}

const char* windowsVersionName(const WindowsVersionInfo& v) {
    switch (v.major) {
        case 4:
            return windows4Name(v);
        case 5:
            return windows5Name(v);
        case 6:
            return windows6Name(v);
        case 10:
            return v.minor == 0
                       ? byProduct(v, "Microsoft Windows 10", "Microsoft Windows Server 2016")
                       : kUnknownSystem;
        default:
            return kUnknownSystem;
    }
}

}  // namespace

std::string windowsOsName(const WindowsVersionInfo& version) {
    std::string name = windowsVersionName(version);
    // The comparison is by content, since name is a std::string. Returning here keeps the build
    // number and word size off the unknown text.
    if (name == kUnknownSystem) {
        return name;
    }
    if (version.build != 0) {
        char build[250];
        // A 32-bit build number needs at most eleven characters with its dot, so the buffer cannot
        // truncate it. Version 10.0, build 19045, on an x64 workstation ends as "Microsoft Windows
        // 10.19045 X64".
        std::snprintf(build, sizeof build, ".%u", static_cast<unsigned>(version.build));
        name += build;
    }
    return name + wordSizeSuffix(version.processorArchitecture);
}

std::string wordSizeSuffix(int processorArchitecture) {
    return processorArchitecture == kArchitectureX64 ||
                   processorArchitecture == kArchitectureItanium
               ? " X64"
               : " X32";
}

int processorArchitectureOf(const std::string& machine) {
    static const struct {
        const char* machine;
        int architecture;
    } kMachines[] = {{"x86_64", kArchitectureX64},    {"ia64", kArchitectureItanium},
                     {"aarch64", kArchitectureArm64}, {"i386", kArchitectureX86},
                     {"i486", kArchitectureX86},      {"i586", kArchitectureX86},
                     {"i686", kArchitectureX86}};
    // Table names must match in full; only the Arm test after the loop works on a prefix.
    for (const auto& known : kMachines) {
        if (machine == known.machine) {
            return known.architecture;
        }
    }
    // "armv7l" matches by its first three characters, while "aarch64" was already found in the
    // table. A name shorter than three characters, even an empty one, compares unequal without
    // throwing.
    return machine.compare(0, 3, "arm") == 0 ? kArchitectureArm : kArchitectureUnknown;
}

std::string linuxOsName(const std::optional<std::string>& prettyName,
                        const std::optional<platform::KernelIdentity>& kernel) {
    // The kernel is required even when a pretty name exists, because the word size comes from its
    // machine name.
    if (!kernel) {
        return "";
    }
    // Without a pretty name, a kernel "Linux" with release "5.15.0" on "x86_64" gives "Linux
    // 5.15.0 X64".
    const std::string name = prettyName ? *prettyName : kernel->name + " " + kernel->release;
    return name + wordSizeSuffix(processorArchitectureOf(kernel->machine));
}

std::string cpuBrandText(const std::optional<std::string>& brandBytes) {
    if (!brandBytes) {
        return "";
    }
    const std::string& bytes = *brandBytes;
    // A brand that fills all 48 bytes has no terminator, so the scan is bounded by this limit and
    // by the bytes really present: 60 bytes are read up to 48, 20 bytes up to 20.
    const size_t limit = bytes.size() < kBrandBytes ? bytes.size() : kBrandBytes;
    return std::string(bytes.data(), strnlen(bytes.data(), limit));
}

std::string getOsName() {
    return linuxOsName(platform::osReleasePrettyName(), platform::kernelIdentity());
}

std::string getCpuBrand() {
    return cpuBrandText(platform::cpuBrandBytes());
}
