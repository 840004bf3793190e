// The records of the minidump (MDMP) file format, little-endian and packed as on disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
namespace minidump {

// Stored little-endian, the bytes are 4D 44 4D 50.
constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kVersion = 0xa793;

// The two values from 0x47670000 up are extensions for Linux, holding text from /proc; the others
// belong to the standard format.
enum StreamType : uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kMiscInfoStream = 15,
    kLinuxProcStatusStream = 0x47670004,
    kLinuxMapsStream = 0x47670009,
};

constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kMiscInfoProcessId = 0x1;
// The letters read from the high byte down; on disk the bytes are 4C 45 70 42, the reverse of the
// order shown.
constexpr uint32_t kCvSignatureElfBuildId = 0x4270454c;  // "BpEL"

// Context flags of an AMD64 CONTEXT.
constexpr uint32_t kContextAmd64 = 0x00100000;
// Each group flag includes the architecture bit, so they can be combined freely: all four together
// give 0x0010000F.
constexpr uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;

#pragma pack(push, 4)

// Locates a block in the file: rva is a byte offset from the file's start, not an address in the
// process.
struct LocationDescriptor {
    uint32_t dataSize;
    uint32_t rva;
};

// Pairs an address in the dumped process with the place in the file where the bytes from there are
// kept.
struct MemoryDescriptor {
    uint64_t startOfMemoryRange;
    LocationDescriptor memory;
};

// streamDirectoryRva is the file offset of an array of numberOfStreams Directory entries.
struct Header {
    uint32_t signature;
    uint32_t version;
    uint32_t numberOfStreams;
    uint32_t streamDirectoryRva;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint64_t flags;
};

struct Directory {
    uint32_t streamType;
    LocationDescriptor location;
};

// The last six words are the x86 form of the processor details; vendorId holds the twelve
// characters that CPUID reports.
struct SystemInfo {
    uint16_t processorArchitecture;
    uint16_t processorLevel;
    uint16_t processorRevision;
    uint8_t numberOfProcessors;
    uint8_t productType;
    uint32_t majorVersion;
    uint32_t minorVersion;
    uint32_t buildNumber;
    uint32_t platformId;
    uint32_t csdVersionRva;
    uint16_t suiteMask;
    uint16_t reserved2;
    uint32_t vendorId[3];
    uint32_t versionInformation;
    uint32_t featureInformation;
    uint32_t amdExtendedCpuFeatures;
};

// flags1 tells a reader which fields are valid; kMiscInfoProcessId vouches for processId alone,
// not for the times.
struct MiscInfo {
    uint32_t sizeOfInfo;
    uint32_t flags1;
    uint32_t processId;
    uint32_t processCreateTime;
    uint32_t processUserTime;
    uint32_t processKernelTime;
};

struct Thread {
    uint32_t threadId;
    uint32_t suspendCount;
    uint32_t priorityClass;
    uint32_t priority;
    uint64_t teb;
    MemoryDescriptor stack;
    LocationDescriptor threadContext;
};

// 13 words, 52 bytes, the size of the Windows version resource's fixed part.
struct FixedFileInfo {
    uint32_t fields[13];
};

// Needs the 4-byte packing: reserved0 sits at offset 92, and natural alignment would move it to 96
// and grow the record from 108 to 112 bytes.
struct Module {
    uint64_t baseOfImage;
    uint32_t sizeOfImage;
    uint32_t checkSum;
    uint32_t timeDateStamp;
    uint32_t moduleNameRva;
    FixedFileInfo versionInfo;
    LocationDescriptor cvRecord;
    LocationDescriptor miscRecord;
    uint64_t reserved0;
    uint64_t reserved1;
};

// numberParameters says how many entries of exceptionInformation are meaningful; the array keeps
// its full size regardless.
struct ExceptionRecord {
    uint32_t exceptionCode;
    uint32_t exceptionFlags;
    uint64_t exceptionRecord;
    uint64_t exceptionAddress;
    uint32_t numberParameters;
    uint32_t unusedAlignment;
    uint64_t exceptionInformation[15];
};

// The alignment word puts exceptionRecord at offset 8. threadContext locates the registers at the
// moment of the failure, apart from the context in the thread's own record.
struct ExceptionStream {
    uint32_t threadId;
    uint32_t alignment;
    ExceptionRecord exceptionRecord;
    LocationDescriptor threadContext;
};

#pragma pack(pop)

// Stands outside the packing and relies on natural alignment: the fields before rip add up to 248
// bytes (0xf8), so fltSave starts at 256, a multiple of 16 as FXSAVE data requires.
struct alignas(16) ContextAmd64 {
    uint64_t homes[6];
    uint32_t contextFlags;
    uint32_t mxCsr;
    uint16_t segCs, segDs, segEs, segFs, segGs, segSs;
    uint32_t eFlags;
    uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
    uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    uint64_t rip;
    uint8_t fltSave[512];  // FXSAVE layout
    uint8_t vectorRegister[26 * 16];
    uint64_t vectorControl;
    uint64_t debugControl;
    uint64_t lastBranchToRip;
    uint64_t lastBranchFromRip;
    uint64_t lastExceptionToRip;
    uint64_t lastExceptionFromRip;
};

// The format fixes these sizes, so a changed field or lost packing stops the build instead of
// shifting everything after it in the dump.
static_assert(sizeof(Header) == 32, "header");
static_assert(sizeof(Directory) == 12, "directory");
static_assert(sizeof(SystemInfo) == 56, "system info");
static_assert(sizeof(MiscInfo) == 24, "misc info");
static_assert(sizeof(Thread) == 48, "thread");
static_assert(sizeof(Module) == 108, "module");
static_assert(sizeof(ExceptionStream) == 168, "exception stream");
static_assert(sizeof(MemoryDescriptor) == 16, "memory descriptor");
static_assert(sizeof(ContextAmd64) == 1232, "AMD64 context");
static_assert(offsetof(ContextAmd64, rip) == 0xf8, "rip offset");
static_assert(offsetof(ContextAmd64, fltSave) == 0x100, "fltSave offset");

}  // namespace minidump
}  // namespace platform
