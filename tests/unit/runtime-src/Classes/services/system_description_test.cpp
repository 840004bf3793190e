// The description of the machine: the Windows naming rule on every row of its table, the Linux
// naming, the brand text, and what this machine says.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "TempDir.h"
#include "services/SystemDescription.h"

namespace {

// Checks how the operating system and the processor are described as text, first with made-up
// inputs and then on the machine that runs the tests. The Windows and Linux naming functions
// receive their version data as arguments, so their rules can be tested on any platform. Both end
// a recognised name with X64 or X32, taken from the processor architecture. The os-release reader
// is given small files in a temporary directory, and the last test compares the real results with
// what the system itself reports.
struct WindowsCase {
    uint32_t major, minor, platformId, suiteMask, productType;
    int architecture;
    bool serverR2;
    uint32_t build;
    const char* name;
};

constexpr uint32_t kWs = 1;   // workstation
constexpr uint32_t kSrv = 3;  // server
constexpr int kX64 = kArchitectureX64;
constexpr int kX86 = kArchitectureX86;

// The table rows are filled by position, so the member order of WindowsCase must match them.
// Copying by name here keeps the rows independent of the member order in WindowsVersionInfo.
WindowsVersionInfo versionOf(const WindowsCase& c) {
    WindowsVersionInfo v;
    v.major = c.major;
    v.minor = c.minor;
    v.platformId = c.platformId;
    v.suiteMask = c.suiteMask;
    v.productType = c.productType;
    v.processorArchitecture = c.architecture;
    v.serverR2 = c.serverR2;
    v.build = c.build;
    return v;
}

// Two kinds of gap are kept apart. A version outside the known ones gives the plain unknown text
// with neither build nor word size, as for 5.3. Versions 6.4, and 4.0 with platform 0, have no
// name but still get both, as in ".9841 X64". For 5.2 the tests overlap: a 64-bit workstation is
// XP x64, and a suite mask of exactly 0x8000 gives Home Server even when the R2 flag is set.
TEST(WindowsOsNameTest, EveryRowOfTheVersionTable) {
    const WindowsCase cases[] = {
        {4, 0, 2, 0, kWs, kX86, false, 1381, "Microsoft Windows NT 4.0.1381 X32"},
        {4, 0, 1, 0, kWs, kX86, false, 950, "Microsoft Windows 95.950 X32"},
        {4, 0, 0, 0, kWs, kX86, false, 7, ".7 X32"},
        {4, 10, 1, 0, kWs, kX86, false, 1998, "Microsoft Windows 98.1998 X32"},
        {4, 90, 1, 0, kWs, kX86, false, 3000, "Microsoft Windows Me.3000 X32"},
        {4, 3, 1, 0, kWs, kX86, false, 1, "Unknown operating system"},
        {5, 0, 2, 0, kWs, kX86, false, 2195, "Microsoft Windows 2000.2195 X32"},
        {5, 1, 2, 0, kWs, kX86, false, 2600, "Microsoft Windows XP.2600 X32"},
        {5, 2, 2, 0, kWs, kX64, false, 3790,
         "Microsoft Windows XP Professional x64 Edition.3790 X64"},
        {5, 2, 2, 0x8000, kSrv, kX86, true, 3790, "Microsoft Windows Home Server.3790 X32"},
        // Not exactly the home-server suite.
        {5, 2, 2, 0x8010, kSrv, kX86, true, 3790, "Microsoft Windows Server 2003 R2.3790 X32"},
        {5, 2, 2, 0, kSrv, kX64, false, 3790, "Microsoft Windows Server 2003.3790 X64"},
        // A 32-bit workstation of 5.2 is no XP x64 edition.
        {5, 2, 2, 0, kWs, kX86, false, 3790, "Microsoft Windows Server 2003.3790 X32"},
        {5, 3, 2, 0, kWs, kX86, false, 1, "Unknown operating system"},
        {6, 0, 2, 0, kWs, kX64, false, 6002, "Microsoft Windows Vista.6002 X64"},
        {6, 0, 2, 0, kSrv, kX64, false, 6002, "Microsoft Windows Server 2008.6002 X64"},
        {6, 1, 2, 0, kWs, kX64, false, 7601, "Microsoft Windows 7.7601 X64"},
        {6, 1, 2, 0, kSrv, kX64, false, 7601, "Microsoft Windows Server 2008 R2.7601 X64"},
        {6, 2, 2, 0, kWs, kX64, false, 9200, "Microsoft Windows 8.9200 X64"},
        {6, 2, 2, 0, kSrv, kX64, false, 9200, "Microsoft Windows Server 2012.9200 X64"},
        {6, 3, 2, 0, kWs, kX64, false, 9600, "Microsoft Windows 8.1.9600 X64"},
        {6, 3, 2, 0, kSrv, kX64, false, 9600, "Microsoft Windows Server 2012 R2.9600 X64"},
        {6, 4, 2, 0, kWs, kX64, false, 9841, ".9841 X64"},
        {7, 0, 2, 0, kWs, kX64, false, 1, "Unknown operating system"},
        {8, 5, 2, 0, kWs, kX64, false, 1, "Unknown operating system"},
        {9, 0, 2, 0, kWs, kX64, false, 1, "Unknown operating system"},
        {10, 0, 2, 0, kWs, kX64, false, 19045, "Microsoft Windows 10.19045 X64"},
        {10, 0, 2, 0, kSrv, kX64, false, 20348, "Microsoft Windows Server 2016.20348 X64"},
        {10, 1, 2, 0, kWs, kX64, false, 1, "Unknown operating system"},
        {3, 51, 2, 0, kWs, kX86, false, 1057, "Unknown operating system"},
        {11, 0, 2, 0, kWs, kX64, false, 1, "Unknown operating system"},
    };
    for (const WindowsCase& c : cases) {
        // The version goes into the message because several rows share a name and the failing one
        // could not be found from the text alone.
        EXPECT_EQ(windowsOsName(versionOf(c)), c.name) << c.major << "." << c.minor;
    }
}

TEST(WindowsOsNameTest, BuildNumberAndWordSizeRules) {
    WindowsVersionInfo v;
    v.major = 10;
    v.productType = kWs;
    v.build = 0;
    v.processorArchitecture = kX64;
    // The dot goes together with the number, so no "10." is left in front of the word size.
    EXPECT_EQ(windowsOsName(v), "Microsoft Windows 10 X64") << "build 0 is left out";
    // The largest 32-bit value must print as unsigned; through a signed int it would appear as -1.
    v.build = 4294967295u;
    EXPECT_EQ(windowsOsName(v), "Microsoft Windows 10.4294967295 X64");
    // An ordinary build again, so that the loop below varies nothing but the architecture.
    v.build = 19045;
    const struct {
        int architecture;
        const char* suffix;
    } sizes[] = {{kArchitectureX64, " X64"}, {kArchitectureItanium, " X64"},
                 {kArchitectureX86, " X32"}, {kArchitectureArm64, " X32"},
                 {kArchitectureArm, " X32"}, {kArchitectureUnknown, " X32"}};
    // x64 and Itanium give X64. The other four, ARM64 and an unknown architecture among them, give
    // X32.
    for (const auto& s : sizes) {
        v.processorArchitecture = s.architecture;
        EXPECT_EQ(windowsOsName(v), std::string("Microsoft Windows 10.19045") + s.suffix)
            << s.architecture;
    }
}

// The pretty name wins when there is one, and an empty one still counts as present, which leaves
// just " X64". Without it, the kernel's name and release take its place. Without a kernel identity
// the machine type is missing too, and the whole result is empty even though a pretty name was
// given.
TEST(LinuxOsNameTest, PrettyNameOrKernelNameWithTheMachinesWordSize) {
    const platform::KernelIdentity x64{"Linux", "6.1.0-18-amd64", "x86_64"};
    const platform::KernelIdentity arm{"Linux", "6.1.0-18-arm64", "aarch64"};
    const platform::KernelIdentity i686{"Linux", "4.19.0", "i686"};
    const platform::KernelIdentity ia64{"Linux", "3.0", "ia64"};
    EXPECT_EQ(linuxOsName(std::string("Debian GNU/Linux 12 (bookworm)"), x64),
              "Debian GNU/Linux 12 (bookworm) X64");
    EXPECT_EQ(linuxOsName(std::nullopt, x64), "Linux 6.1.0-18-amd64 X64");
    EXPECT_EQ(linuxOsName(std::string("Debian"), arm), "Debian X32");
    EXPECT_EQ(linuxOsName(std::string("Debian"), i686), "Debian X32");
    EXPECT_EQ(linuxOsName(std::string("Old"), ia64), "Old X64");
    EXPECT_EQ(linuxOsName(std::string(""), x64), " X64");
    EXPECT_EQ(linuxOsName(std::string("Debian"), std::nullopt), "");
    EXPECT_EQ(processorArchitectureOf("armv7l"), kArchitectureArm);
    // A machine string that is not recognised becomes the unknown architecture, which is named X32
    // by the rule tested above.
    EXPECT_EQ(processorArchitectureOf("riscv64"), kArchitectureUnknown);
}

TEST(CpuBrandTextTest, UpToTheFirstZeroByteWithItsBlanks) {
    auto brand = [](std::string text) {
        // The processor delivers the brand as a fixed block of 48 bytes, so shorter texts are
        // padded with zero bytes to that length.
        text.resize(48, '\0');
        return text;
    };
    EXPECT_EQ(cpuBrandText(brand("       Intel(R) Xeon(R) CPU @ 2.20GHz")),
              "       Intel(R) Xeon(R) CPU @ 2.20GHz");
    EXPECT_EQ(cpuBrandText(brand("AMD EPYC 7B13 64-Core Processor      ")),
              "AMD EPYC 7B13 64-Core Processor      ");
    // The explicit length of 5 carries the zero byte into the string; built from the literal
    // alone, it would already end after "ab" and the cut would not be tested.
    EXPECT_EQ(cpuBrandText(brand(std::string("ab\0cd", 5))), "ab");
    // A text that fills the block has no zero byte to stop at, so the length of the string must
    // end it.
    EXPECT_EQ(cpuBrandText(std::string(48, 'x')), std::string(48, 'x'));
    EXPECT_EQ(cpuBrandText(std::string(48, '\0')), "");
    EXPECT_EQ(cpuBrandText(std::nullopt), "");
}

class OsReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path the helper below would write to /os-release in the root directory. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_FALSE(_tmp.path().empty());
        _dir = _tmp.path();
    }
    std::optional<std::string> prettyNameOf(const std::string& content) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. Opening it also truncates it, so nothing from the previous
        // case remains.
        std::ofstream(_dir + "/os-release") << content;
        return platform::osReleasePrettyName(_dir + "/os-release");
    }
    TempDir _tmp{"th-osrelease"};
    std::string _dir;
};

// Inside double quotes a backslash before a quote, a backslash or a dollar sign is dropped; inside
// single quotes it stays as it is. An empty value is a name of length zero, whereas a commented
// line, an empty file and a missing file give no name at all.
TEST_F(OsReleaseTest, PrettyNameWithItsQuotesAndEscapesRemoved) {
    const struct {
        const char* content;
        std::optional<std::string> name;
    } cases[] = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         std::string("Debian GNU/Linux 12 (bookworm)")},
        {"PRETTY_NAME=Plain\n", std::string("Plain")},
        {"PRETTY_NAME='Single \\\"quoted'\n", std::string("Single \\\"quoted")},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ \\$x\"\n", std::string("Say \"hi\" \\ $x")},
        {"PRETTY_NAME=\"\"\n", std::string("")},
        {"# PRETTY_NAME=\"comment\"\nNAME=x\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(prettyNameOf(c.content), c.name) << c.content;
    }
    EXPECT_EQ(platform::osReleasePrettyName(_dir + "/missing"), std::nullopt);
}

// Returns the model of the first processor listed, taking what follows the colon and blank. The
// result is empty if the file cannot be opened or has no such line, as on some virtual or non-x86
// systems.
std::string cpuinfoModelName() {
    std::ifstream in("/proc/cpuinfo");
    const std::string key = "model name";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, key.size(), key) == 0) {
            return line.substr(line.find(": ") + 2);
        }
    }
    return "";
}

// Removes blanks at both ends only. For "  ab " the first other character is at 2 and the last at
// 3, so 3 + 1 - 2 = 2 characters are kept. A text of blanks alone has no first position and gives
// an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? ""
                                      : text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

TEST(ThisMachineTest, OsNameAndCpuBrandAgreeWithWhatTheSystemSays) {
    std::optional<std::string> pretty = platform::osReleasePrettyName();
    std::optional<platform::KernelIdentity> kernel = platform::kernelIdentity();
    // The fallback below reads through kernel, so the test must stop here if it is empty.
    ASSERT_TRUE(kernel);
    // Repeats the rule of linuxOsName by hand, so the expected text does not come from the
    // function under test.
    const std::string base = pretty ? *pretty : kernel->name + " " + kernel->release;
#if defined(__x86_64__)
    EXPECT_EQ(getOsName(), base + " X64");
#endif
    // Compares only the start of the name, which holds on each architecture whatever word size
    // follows.
    EXPECT_EQ(getOsName().compare(0, base.size(), base), 0) << getOsName();

#if defined(__x86_64__) || defined(__i386__)
    std::optional<std::string> bytes = platform::cpuBrandBytes();
    ASSERT_TRUE(bytes) << "the processor reports no brand leaves";
    EXPECT_EQ(bytes->size(), 48u);
    // The kernel shows the same brand string without its outer blanks.
    const std::string brand = getCpuBrand();
    EXPECT_LE(brand.size(), 48u);
    const std::string model = cpuinfoModelName();
    // Some systems list no model name; the comparison is then left out instead of failing against
    // an empty text.
    if (!model.empty()) {
        EXPECT_EQ(trimmed(brand), trimmed(model));
    }
#endif
}

}  // namespace
