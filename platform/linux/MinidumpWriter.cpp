/*
 * Builds a minidump in two phases: first the threads, memory map, modules and status text are
 * collected into the static g_state, then the streams go out in order through the static g_sink.
 * Many structures hold file offsets of data that follows them, so each offset is computed ahead
 * and the later writes must reproduce exactly the same sizes and padding. The header and stream
 * directory are filled in last, in space reserved at the front. prepare() has to run before
 * write(), which copies the processor and kernel data it left in g_state.
 */
#include "MinidumpWriter.h"

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "MinidumpFormat.h"
#include "ProcMaps.h"
#include "ThreadCapture.h"

namespace platform {
namespace {

using namespace minidump;

// One slot more than ThreadCapture can deliver, for the failing thread itself.
constexpr size_t kMaxThreads = ThreadCapture::kMaxThreads + 1;
constexpr size_t kMaxModules = 1024;
constexpr size_t kMaxBuildIdBytes = 64;
// The x86-64 System V ABI lets a leaf function keep data in the 128 bytes below its stack pointer,
// so they belong to the stack copy.
constexpr uint64_t kRedZoneBytes = 128;
constexpr uint64_t kMaxStackBytes = 1 << 20;
constexpr uint64_t kOverflowSlackBytes = 64 * 1024;
constexpr size_t kMaxStatusBytes = 16384;
constexpr size_t kMaxCsdUnits = 512;
// Has to match the number of beginStream calls made by write(): it sizes both the directory array
// and the space reserved for it in the file.
constexpr uint32_t kStreamCount = 8;

// Sequential file output through a fixed buffer, with raw system calls: the sanitizers'
// interceptors would otherwise inspect the stack memory being copied.
class FileSink {
public:
    void open(int fd) {
        _fd = fd;
        _offset = 0;
        _used = 0;
    }

    // Counts bytes accepted so far, including those still in the buffer, so it can serve as the
    // file offset of whatever is put next.
    uint32_t offset() const { return _offset; }

    void put(const void* data, size_t bytes) {
        const char* p = static_cast<const char*>(data);
        while (bytes > 0) {
            // A full buffer is emptied only when more bytes arrive, so the last bytes stay in
            // memory until someone calls flush().
            if (_used == sizeof(_buffer)) {
                flush();
            }
            size_t n = sizeof(_buffer) - _used < bytes ? sizeof(_buffer) - _used : bytes;
            std::memcpy(_buffer + _used, p, n);
            _used += n;
            p += n;
            bytes -= n;
            _offset += static_cast<uint32_t>(n);
        }
    }

    void putZeros(size_t bytes) {
        static const char zeros[256] = {};
        while (bytes > 0) {
            size_t n = bytes < sizeof(zeros) ? bytes : sizeof(zeros);
            put(zeros, n);
            bytes -= n;
        }
    }

    // Moves forward only; a target at or before the current offset writes nothing.
    void padTo(uint32_t target) {
        if (target > _offset) {
            putZeros(target - _offset);
        }
    }

    // Copies process memory straight to the file; what cannot be read becomes zeros.
    void putMemory(uint64_t address, size_t bytes) {
        // The write below bypasses the buffer, so earlier bytes must reach the file first or they
        // would land after the memory.
        flush();
        size_t done = 0;
        while (done < bytes) {
            // The kernel reads the source range here, so an unmapped page gives a short count or
            // an error instead of a second fault inside the signal handler.
            long n = syscall(SYS_write, _fd, reinterpret_cast<const void*>(address + done),
                             bytes - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        _offset += static_cast<uint32_t>(done);
        // Filling up to the full length keeps every offset computed in advance valid, even when
        // the memory was only partly readable.
        putZeros(bytes - done);
    }

    // Overwrites bytes already laid out. pwrite leaves the file position alone and _offset is not
    // touched, so sequential output could go on afterwards.
    void putAt(uint32_t at, const void* data, size_t bytes) {
        flush();
        syscall(SYS_pwrite64, _fd, data, bytes, static_cast<off_t>(at));
    }

    void flush() {
        size_t done = 0;
        while (done < _used) {
            long n = syscall(SYS_write, _fd, _buffer + done, _used - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        _used = 0;
    }

private:
    int _fd = -1;
    uint32_t _offset = 0;
    size_t _used = 0;
    char _buffer[65536] = {};
};

// The register pointers refer to the signal's ucontext or to captured threads and are not copies,
// so their targets must stay in place until the contexts are written. stackRva is set by
// putThreadList and read again by putMemoryList.
struct ThreadRecord {
    pid_t tid;
    const greg_t* gregs;
    const struct _libc_fpstate* fpregs;  // nullptr when not saved
    uint64_t stackStart;
    uint64_t stackBytes;
    uint32_t stackRva;
};

// `path` points into the text held by ProcMaps: it has no terminating zero and is valid only until
// the next load().
struct ModuleRecord {
    uint64_t base;
    uint64_t end;
    const char* path;
    size_t pathBytes;
    uint8_t buildId[kMaxBuildIdBytes];
    size_t buildIdBytes;
};

// Static because it is far too big for a signal stack: the module records alone take over 100 KB.
// There is a single instance without a lock, so only one dump can be in progress.
struct State {
    SystemInfo systemInfo;
    uint16_t csdVersion[kMaxCsdUnits];
    size_t csdUnits;
    ProcMaps maps;
    ThreadRecord threads[kMaxThreads];
    size_t threadCount;
    ModuleRecord modules[kMaxModules];
    size_t moduleCount;
    char status[kMaxStatusBytes];
    size_t statusBytes;
    char pathBuffer[4097];
    Directory directory[kStreamCount];
    uint32_t streams;
};

State g_state;
FileSink g_sink;

// Rounds up to a multiple of `to`, which must not be zero: align(180, 8) is 187 / 8 * 8 = 184.
uint32_t align(uint32_t value, uint32_t to) {
    return (value + to - 1) / to * to;
}

// Decodes one UTF-8 sequence at `p`; invalid bytes stand for themselves (Latin-1).
uint32_t decodeUtf8(const unsigned char*& p, const unsigned char* end) {
    unsigned char c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A plain byte, a stray continuation byte, or a lead byte whose sequence would run past the
    // end is returned as it is, with `p` one byte further.
    if (extra == 0 || end - p < extra) {
        return c;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    uint32_t cp = c & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            // `p` has moved past the lead byte only, so the bytes after it are decoded again on
            // their own.
            return c;
        }
        cp = (cp << 6) | (p[i] & 0x3F);
    }
    p += extra;
    return cp;
}

// Converts UTF-8 to UTF-16; with out == nullptr only counts. Returns the number of units.
size_t toUtf16(const char* text, size_t bytes, uint16_t* out, size_t capacity) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + bytes;
    size_t units = 0;
    while (p < end) {
        uint32_t cp = decodeUtf8(p, end);
        uint16_t pair[2];
        size_t n = 1;
        if (cp >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, which splits
            // into 0xD83D and 0xDE00.
            cp -= 0x10000;
            pair[0] = static_cast<uint16_t>(0xD800 + (cp >> 10));
            pair[1] = static_cast<uint16_t>(0xDC00 + (cp & 0x3FF));
            n = 2;
        } else {
            pair[0] = static_cast<uint16_t>(cp);
        }
        for (size_t i = 0; i < n; ++i, ++units) {
            // Counting goes on past the capacity, so the result can exceed what was stored and a
            // caller with a fixed buffer must clamp it.
            if (out != nullptr && units < capacity) {
                out[units] = pair[i];
            }
        }
    }
    return units;
}

// A MINIDUMP_STRING: byte length, UTF-16 text, a zero unit.
uint32_t stringRecordBytes(size_t units) {
    return static_cast<uint32_t>(4 + (units + 1) * 2);
}

void putString(FileSink& sink, const char* text, size_t bytes) {
    // The length field is in bytes and leaves out the final zero unit, while stringRecordBytes
    // includes both that unit and the field itself.
    const uint32_t length = static_cast<uint32_t>(toUtf16(text, bytes, nullptr, 0) * 2);
    sink.put(&length, sizeof(length));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + bytes;
    while (p < end) {
        // Converting one sequence at a time needs room for two units only, however long the text
        // is. The same decoder made the count above, so both passes agree.
        const unsigned char* start = p;
        decodeUtf8(p, end);
        uint16_t units[2];
        size_t n = toUtf16(reinterpret_cast<const char*>(start), p - start, units, 2);
        sink.put(units, n * 2);
    }
    sink.putZeros(2);
}

// The GNU build id from the ELF file's note segments, read with pread.
size_t readBuildId(const char* path, uint8_t* out) {
    int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0) {
        return 0;
    }
    size_t found = 0;
    Elf64_Ehdr header;
    // The loop steps through the table by sizeof(Elf64_Phdr), hence the check of e_phentsize. A
    // file failing any of these tests yields 0, meaning no build id.
    if (syscall(SYS_pread64, fd, &header, sizeof(header), 0) == sizeof(header) &&
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
        header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_phentsize == sizeof(Elf64_Phdr)) {
        for (unsigned i = 0; i < header.e_phnum && found == 0; ++i) {
            Elf64_Phdr ph;
            off_t at = static_cast<off_t>(header.e_phoff + i * sizeof(ph));
            if (syscall(SYS_pread64, fd, &ph, sizeof(ph), at) != sizeof(ph) ||
                ph.p_type != PT_NOTE) {
                continue;
            }
            // Static to keep 4 KB off the signal stack. Only the first 4096 bytes of a note
            // segment are searched.
            alignas(4) static uint8_t notes[4096];
            size_t bytes = ph.p_filesz < sizeof(notes) ? ph.p_filesz : sizeof(notes);
            long got = syscall(SYS_pread64, fd, notes, bytes, static_cast<off_t>(ph.p_offset));
            for (size_t pos = 0; got > 0 && pos + sizeof(Elf64_Nhdr) <= static_cast<size_t>(got);) {
                Elf64_Nhdr note;
                std::memcpy(&note, notes + pos, sizeof(note));
                size_t name = pos + sizeof(note);
                // Name and descriptor are each padded to four bytes. For a note at 0 with a 4-byte
                // name and a 20-byte id, the descriptor starts at 16 and the next note at 36.
                size_t desc = name + align(note.n_namesz, 4);
                size_t next = desc + align(note.n_descsz, 4);
                if (next > static_cast<size_t>(got)) {
                    break;
                }
                // The name length of 4 includes the terminating zero of "GNU". The size limit
                // protects `out`, which has room for kMaxBuildIdBytes.
                if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
                    std::memcmp(notes + name, "GNU", 4) == 0 && note.n_descsz <= kMaxBuildIdBytes) {
                    std::memcpy(out, notes + desc, note.n_descsz);
                    found = note.n_descsz;
                    break;
                }
                pos = next;
            }
        }
    }
    syscall(SYS_close, fd);
    return found;
}

void collectModules() {
    State& s = g_state;
    s.moduleCount = 0;
    const ProcMaps& maps = s.maps;
    // Each round takes one run of neighbouring mappings with the same path, since a loaded file
    // usually appears as several segments with different permissions.
    for (size_t i = 0; i < maps.count() && s.moduleCount < kMaxModules;) {
        const MapsEntry& first = maps.entry(i);
        size_t j = i + 1;
        bool executable = first.executable;
        while (j < maps.count() && ProcMaps::samePath(first, maps.entry(j))) {
            executable = executable || maps.entry(j).executable;
            ++j;
        }
        // Keeps files mapped from their beginning with at least one executable segment. This drops
        // anonymous memory, names such as [heap] and plain data files.
        if (first.pathBytes > 0 && first.path[0] == '/' && first.offset == 0 && executable &&
            first.pathBytes < sizeof(s.pathBuffer)) {
            ModuleRecord& m = s.modules[s.moduleCount++];
            m.base = first.start;
            m.end = maps.entry(j - 1).end;
            m.path = first.path;
            m.pathBytes = first.pathBytes;
            // Opening the file needs a terminated string, which the maps text does not provide. If
            // the file cannot be opened, the module is still listed, with no build id.
            std::memcpy(s.pathBuffer, first.path, first.pathBytes);
            s.pathBuffer[first.pathBytes] = '\0';
            m.buildIdBytes = readBuildId(s.pathBuffer, m.buildId);
        }
        i = j;
    }
}

void setStackRange(ThreadRecord& t) {
    const uint64_t sp = static_cast<uint64_t>(t.gregs[REG_RSP]);
    const MapsEntry* mapping = g_state.maps.find(sp);
    if (mapping == nullptr) {
        // After a stack overflow the stack pointer lies just below the stack's mapping.
        mapping = g_state.maps.findAbove(sp, kOverflowSlackBytes);
    }
    // Without a readable mapping the range stays empty: the thread is still listed, but
    // putMemoryList leaves it out.
    t.stackStart = sp;
    t.stackBytes = 0;
    if (mapping == nullptr || !mapping->readable) {
        return;
    }
    // With sp 0x7ffc1000 in a mapping from 0x7ffc0000 to 0x7ffe1000, the copy starts at 0x7ffc0f80
    // and has 131200 bytes. Near the mapping's start, or below it after an overflow, it begins at
    // the start itself.
    uint64_t start = sp >= mapping->start + kRedZoneBytes ? sp - kRedZoneBytes : mapping->start;
    // The cap cuts the high end, so the innermost frames are the ones kept.
    uint64_t end = mapping->end - start > kMaxStackBytes ? start + kMaxStackBytes : mapping->end;
    t.stackStart = start;
    t.stackBytes = end - start;
}

void collectThreads(const ucontext_t* uc, pid_t tid, size_t others) {
    State& s = g_state;
    s.threadCount = 0;
    // The failing thread must come first: putThreadList returns the offset of the first context,
    // and putException uses it as that thread's.
    s.threads[s.threadCount++] = {tid, uc->uc_mcontext.gregs, uc->uc_mcontext.fpregs, 0, 0, 0};
    for (size_t i = 0; i < others && s.threadCount < kMaxThreads; ++i) {
        const CapturedThread& c = ThreadCapture::thread(i);
        s.threads[s.threadCount++] = {c.tid, c.gregs, c.hasFpregs ? &c.fpregs : nullptr, 0, 0, 0};
    }
    // Looks up each stack pointer in the memory map, so the map must be loaded before this runs.
    for (size_t i = 0; i < s.threadCount; ++i) {
        setStackRange(s.threads[i]);
    }
}

ContextAmd64 makeContext(const ThreadRecord& t) {
    ContextAmd64 c;
    // Fields not set below go into the file as zeros.
    std::memset(&c, 0, sizeof(c));
    const greg_t* g = t.gregs;
    c.contextFlags = kContextControl | kContextInteger | kContextSegments;
    // Four 16-bit selectors share this register slot, from the lowest up: cs, gs, fs, ss.
    // 0x002b000000000033 gives cs 0x33 and ss 0x2b.
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    c.segCs = static_cast<uint16_t>(csgsfs);
    c.segGs = static_cast<uint16_t>(csgsfs >> 16);
    c.segFs = static_cast<uint16_t>(csgsfs >> 32);
    c.segSs = static_cast<uint16_t>(csgsfs >> 48);
    c.eFlags = static_cast<uint32_t>(g[REG_EFL]);
    c.rax = g[REG_RAX];
    c.rcx = g[REG_RCX];
    c.rdx = g[REG_RDX];
    c.rbx = g[REG_RBX];
    c.rsp = g[REG_RSP];
    c.rbp = g[REG_RBP];
    c.rsi = g[REG_RSI];
    c.rdi = g[REG_RDI];
    c.r8 = g[REG_R8];
    c.r9 = g[REG_R9];
    c.r10 = g[REG_R10];
    c.r11 = g[REG_R11];
    c.r12 = g[REG_R12];
    c.r13 = g[REG_R13];
    c.r14 = g[REG_R14];
    c.r15 = g[REG_R15];
    c.rip = g[REG_RIP];
    // The flag is set only when the state was saved; otherwise a reader would take the zeroed area
    // for real registers.
    if (t.fpregs != nullptr) {
        static_assert(sizeof(*t.fpregs) == sizeof(c.fltSave), "FXSAVE area");
        c.contextFlags |= kContextFloatingPoint;
        std::memcpy(c.fltSave, t.fpregs, sizeof(c.fltSave));
        c.mxCsr = t.fpregs->mxcsr;
    }
    return c;
}

void beginStream(FileSink& sink, uint32_t type) {
    // Takes the next directory slot. endStream closes the latest one, so streams cannot be nested.
    Directory& d = g_state.directory[g_state.streams++];
    d.streamType = type;
    d.location.rva = sink.offset();
}

void endStream(FileSink& sink) {
    Directory& d = g_state.directory[g_state.streams - 1];
    // The size is taken before the padding. A stream from 128 to 180 is recorded as 52 bytes, and
    // the next one starts at 184.
    d.location.dataSize = sink.offset() - d.location.rva;
    sink.padTo(align(sink.offset(), 8));
}

void putSystemInfo(FileSink& sink) {
    beginStream(sink, kSystemInfoStream);
    SystemInfo info = g_state.systemInfo;
    // The version string lies outside the stream, directly behind its padding. This repeats the
    // rounding of endStream, so nothing may be written between the two.
    info.csdVersionRva = align(sink.offset() + sizeof(info), 8);  // after endStream
    sink.put(&info, sizeof(info));
    endStream(sink);
    // The text was converted to UTF-16 by prepare(), so the string record is written out here
    // instead of through putString.
    const uint32_t length = static_cast<uint32_t>(g_state.csdUnits * 2);
    sink.put(&length, sizeof(length));
    sink.put(g_state.csdVersion, g_state.csdUnits * 2);
    sink.putZeros(2);
    sink.padTo(align(sink.offset(), 8));
}

void putMiscInfo(FileSink& sink) {
    beginStream(sink, kMiscInfoStream);
    MiscInfo info = {};
    info.sizeOfInfo = sizeof(info);
    // Tells readers that of the optional fields only the process id is filled in.
    info.flags1 = kMiscInfoProcessId;
    info.processId = static_cast<uint32_t>(getpid());
    sink.put(&info, sizeof(info));
    endStream(sink);
}

// The thread list, then every thread's context, then every stack; returns the RVA of the
// failing thread's context (the first).
uint32_t putThreadList(FileSink& sink) {
    State& s = g_state;
    beginStream(sink, kThreadListStream);
    const uint32_t count = static_cast<uint32_t>(s.threadCount);
    // The list is a 4-byte count and the entries; the contexts follow at the next multiple of 16.
    // All offsets are settled here because the entries are written before the data they point to.
    const uint32_t contexts = align(sink.offset() + 4 + count * sizeof(Thread), 16);
    uint32_t stack = contexts + count * sizeof(ContextAmd64);
    sink.put(&count, sizeof(count));
    for (size_t i = 0; i < s.threadCount; ++i) {
        ThreadRecord& t = s.threads[i];
        // Kept for the copying loop below and for putMemoryList, which refers to the same bytes
        // instead of storing them twice.
        t.stackRva = stack;
        Thread entry = {};
        entry.threadId = static_cast<uint32_t>(t.tid);
        entry.stack.startOfMemoryRange = t.stackStart;
        entry.stack.memory = {static_cast<uint32_t>(t.stackBytes), t.stackRva};
        entry.threadContext = {sizeof(ContextAmd64),
                               static_cast<uint32_t>(contexts + i * sizeof(ContextAmd64))};
        sink.put(&entry, sizeof(entry));
        // Must advance just as the last loop does: the stack's bytes, then padding to 16.
        stack = align(static_cast<uint32_t>(stack + t.stackBytes), 16);
    }
    // Closed before the contexts and stacks, so the stream's size covers the list alone.
    endStream(sink);
    sink.padTo(contexts);
    for (size_t i = 0; i < s.threadCount; ++i) {
        ContextAmd64 context = makeContext(s.threads[i]);
        sink.put(&context, sizeof(context));
    }
    for (size_t i = 0; i < s.threadCount; ++i) {
        const ThreadRecord& t = s.threads[i];
        sink.padTo(t.stackRva);
        // Advances by exactly stackBytes whether or not the memory is readable, which the offsets
        // in the entries rely on.
        sink.putMemory(t.stackStart, t.stackBytes);
    }
    sink.padTo(align(sink.offset(), 16));
    return contexts;
}

void putException(FileSink& sink, int sig, const siginfo_t* info, pid_t tid, uint32_t context) {
    beginStream(sink, kExceptionStream);
    ExceptionStream e = {};
    e.threadId = static_cast<uint32_t>(tid);
    e.exceptionRecord.exceptionCode = static_cast<uint32_t>(sig);
    // Codes of signals sent by a process are negative and appear here as large unsigned values: -6
    // becomes 0xFFFFFFFA.
    e.exceptionRecord.exceptionFlags = static_cast<uint32_t>(info->si_code);
    if (info->si_code > 0) {  // raised by the kernel: si_addr is the faulting address
        e.exceptionRecord.exceptionAddress = reinterpret_cast<uint64_t>(info->si_addr);
    }
    e.threadContext = {sizeof(ContextAmd64), context};
    sink.put(&e, sizeof(e));
    endStream(sink);
}

void putMemoryList(FileSink& sink) {
    beginStream(sink, kMemoryListStream);
    uint32_t count = 0;
    for (size_t i = 0; i < g_state.threadCount; ++i) {
        // The count precedes the descriptors, so it is computed first, with the same condition as
        // the loop that writes them.
        count += g_state.threads[i].stackBytes > 0 ? 1 : 0;
    }
    sink.put(&count, sizeof(count));
    for (size_t i = 0; i < g_state.threadCount; ++i) {
        const ThreadRecord& t = g_state.threads[i];
        if (t.stackBytes > 0) {
            MemoryDescriptor d = {t.stackStart, {static_cast<uint32_t>(t.stackBytes), t.stackRva}};
            sink.put(&d, sizeof(d));
        }
    }
    endStream(sink);
}

// The module array, then each module's name and build-id record.
void putModuleList(FileSink& sink) {
    State& s = g_state;
    beginStream(sink, kModuleListStream);
    const uint32_t count = static_cast<uint32_t>(s.moduleCount);
    uint32_t cursor = align(sink.offset() + 4 + count * sizeof(Module), 8);  // after endStream
    sink.put(&count, sizeof(count));
    for (size_t i = 0; i < s.moduleCount; ++i) {
        const ModuleRecord& m = s.modules[i];
        Module entry = {};
        entry.baseOfImage = m.base;
        // Spans from the first mapping to the end of the last, including gaps between segments.
        entry.sizeOfImage = static_cast<uint32_t>(m.end - m.base);
        entry.moduleNameRva = cursor;
        // Reserves what the second loop will write, paddings included. From 1000, a 15-character
        // ASCII path takes 4 + 16 * 2 = 36 bytes, so the build-id record starts at 1036; a 20-byte
        // id adds 24 and the next name is at 1060.
        cursor = align(cursor + stringRecordBytes(toUtf16(m.path, m.pathBytes, nullptr, 0)), 4);
        if (m.buildIdBytes > 0) {
            entry.cvRecord = {static_cast<uint32_t>(4 + m.buildIdBytes), cursor};
            cursor = align(static_cast<uint32_t>(cursor + 4 + m.buildIdBytes), 4);
        }
        sink.put(&entry, sizeof(entry));
    }
    endStream(sink);
    // Has to follow the order, sizes and rounding of `cursor` above, or the offsets in the entries
    // point to the wrong bytes.
    for (size_t i = 0; i < s.moduleCount; ++i) {
        const ModuleRecord& m = s.modules[i];
        putString(sink, m.path, m.pathBytes);
        sink.padTo(align(sink.offset(), 4));
        if (m.buildIdBytes > 0) {
            sink.put(&kCvSignatureElfBuildId, 4);
            sink.put(m.buildId, m.buildIdBytes);
            sink.padTo(align(sink.offset(), 4));
        }
    }
    sink.padTo(align(sink.offset(), 8));
}

void putText(FileSink& sink, uint32_t type, const char* text, size_t bytes) {
    beginStream(sink, type);
    sink.put(text, bytes);
    endStream(sink);
}

// Leaves `p` at the first character that is not a digit and gives 0 when there is none. A release
// of "6.8.0-45" is read as 6, 8 and 0.
uint32_t parseNumber(const char*& p) {
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<uint32_t>(*p++ - '0');
    }
    return value;
}

}  // namespace

// Runs ahead of any failure because it uses calls such as snprintf that are not async-signal-safe.
void MinidumpWriter::prepare() {
    SystemInfo& info = g_state.systemInfo;
    std::memset(&info, 0, sizeof(info));
    info.processorArchitecture = kArchitectureAmd64;
    info.platformId = kPlatformLinux;
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // The field holds one byte, so the count is kept within 1 to 255; the -1 of a failed sysconf
    // becomes 1.
    info.numberOfProcessors = static_cast<uint8_t>(cpus > 255 ? 255 : cpus < 1 ? 1 : cpus);
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in this order.
        info.vendorId[0] = ebx;
        info.vendorId[1] = edx;
        info.vendorId[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        unsigned family = (eax >> 8) & 0xF;
        unsigned model = (eax >> 4) & 0xF;
        // The extended family counts only when the base family is 0xF, while the extended model
        // supplies the high four bits of the model. 0x906EA gives family 6, model 0x9E and
        // stepping 0xA, so the revision is 0x9EA.
        if (family == 0xF) {
            family += (eax >> 20) & 0xFF;
        }
        if (family >= 6) {
            model += ((eax >> 16) & 0xF) << 4;
        }
        info.processorLevel = static_cast<uint16_t>(family);
        info.processorRevision = static_cast<uint16_t>((model << 8) | (eax & 0xF));
        info.versionInformation = eax;
        info.featureInformation = edx;
    }
    if (__get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx)) {
        info.amdExtendedCpuFeatures = ecx;
    }
    struct utsname names;
    g_state.csdUnits = 0;
    if (uname(&names) == 0) {
        const char* p = names.release;
        info.majorVersion = parseNumber(p);
        info.minorVersion = *p == '.' ? parseNumber(++p) : 0;
        info.buildNumber = *p == '.' ? parseNumber(++p) : 0;
        char csd[4 * sizeof(names.release)];
        int n = snprintf(csd, sizeof(csd), "Linux %s %s %s", names.release, names.version,
                         names.machine);
        // snprintf returns the length the full text would have had, so a cut text is limited to
        // what the buffer holds.
        size_t bytes = n < 0 ? 0 : static_cast<size_t>(n) < sizeof(csd) ? n : sizeof(csd) - 1;
        g_state.csdUnits = toUtf16(csd, bytes, g_state.csdVersion, kMaxCsdUnits);
        if (g_state.csdUnits > kMaxCsdUnits) {
            g_state.csdUnits = kMaxCsdUnits;
        }
    }
}

void MinidumpWriter::write(int fd, int sig, const siginfo_t* info, const ucontext_t* uc,
                           pid_t tid) {
    State& s = g_state;
    // The other threads are captured before the memory map is read, so the map is looked up for
    // stack pointers already recorded. The two collect calls below need the loaded map.
    const size_t others = ThreadCapture::captureOthers(tid);
    s.maps.load();
    collectThreads(uc, tid, others);
    collectModules();
    s.statusBytes = readWholeFile("/proc/self/status", s.status, sizeof(s.status));
    s.streams = 0;

    FileSink& sink = g_sink;
    sink.open(fd);
    const uint32_t directoryRva = sizeof(Header);
    // Reserves zeroed space for the header and directory, whose contents are known only at the
    // end. Offsets start at 0, so `fd` must be positioned at the start of the file.
    sink.padTo(directoryRva + kStreamCount * sizeof(Directory));
    putSystemInfo(sink);
    putMiscInfo(sink);
    // Comes before the exception and memory list, which need the context offset and the stack
    // offsets it assigns.
    const uint32_t failingContext = putThreadList(sink);
    putException(sink, sig, info, tid, failingContext);
    putMemoryList(sink);
    putModuleList(sink);
    putText(sink, kLinuxMapsStream, s.maps.text(), s.maps.textBytes());
    putText(sink, kLinuxProcStatusStream, s.status, s.statusBytes);
    sink.flush();

    Header header = {};
    header.signature = kSignature;
    header.version = kVersion;
    header.numberOfStreams = s.streams;
    header.streamDirectoryRva = directoryRva;
    header.timeDateStamp = static_cast<uint32_t>(time(nullptr));
    // Written after all streams, so a dump that was cut short has zeros where the signature
    // belongs.
    sink.putAt(0, &header, sizeof(header));
    sink.putAt(directoryRva, s.directory, s.streams * sizeof(Directory));
}

}  // namespace platform
