// Runs crash_helper, which installs the crash handler and then fails in a chosen way, and checks
// how it died, the dump file it left (name, mode, content) and that lldb reads the dump.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

// Each test has the fixture's crash() start the helper through run(), which gives it a fixed time
// zone, collects its output in a file and returns its wait status. expectDiedBy() then judges that
// status, while listDir(), isDumpName() and summarize() judge what is left in the dump folder.
// crash() also stores the seconds between which the helper ran, and isDumpName() relies on them,
// so it must follow the crash() call it is about. Two parameterised suites repeat a test body over
// ways of crashing and over kinds of links placed at the dump's name.
extern char** environ;

namespace {

// Dumps are named in the local time of this zone, UTC+05:30.
const char* const kTimeZone = "TZ=<+0530>-5:30";
// 19800 seconds, which suffixFor() adds to UTC. POSIX TZ strings count offsets west of Greenwich
// as positive, so the -5:30 above means the same zone; the two must change together.
constexpr long kUtcOffset = 5 * 3600 + 30 * 60;

// Gives the names in readdir's order, which is unspecified, so callers compare whole lists only
// where one entry is expected. A folder that cannot be opened gives an empty list, just like an
// empty folder.
std::vector<std::string> listDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    return names;
}

// A file that cannot be opened reads as an empty string, which summarize() then reports as not
// valid.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// status is the raw wait status, to be taken apart with WIFSIGNALED and its relatives. finished
// stays false both when the program could not be started (status is then still 0) and when the
// deadline passed.
struct RunResult {
    bool finished = false;
    int status = 0;
};

// Runs argv with the extra environment entries, output to outputPath, killed at the deadline.
RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
              const std::string& outputPath, std::chrono::seconds deadline) {
    // The pointers lead into the strings of args, which outlive the spawn call. The cast is needed
    // because posix_spawnp takes char* entries, though it does not write to them.
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
        // An inherited TZ is left out, since with two TZ entries in the environment the child
        // might read the wrong one and name the dump in another zone.
        if (strncmp(*e, "TZ=", 3) != 0) {
            envp.push_back(*e);
        }
    }
    for (const std::string& e : extraEnv) {
        envp.push_back(const_cast<char*>(e.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Runs after the open action, so stderr shares stdout's open file and offset and neither
    // overwrites the other's text.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid;
    RunResult result;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, and pid is set only on success, so there is no
    // child to wait for here.
    if (rc != 0) {
        return result;
    }
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended,
        // which also reaps it. The loop asks about every 10 ms.
        if (waitpid(pid, &result.status, WNOHANG) == pid) {
            result.finished = true;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    // Waits without a limit, as SIGKILL cannot be caught, and reaps the child so that no zombie
    // remains. finished stays false, which tells a timeout from a crash.
    waitpid(pid, &result.status, 0);
    return result;
}

// The parts of a minidump that the tests check, read with the format's documented offsets.
struct DumpSummary {
    // Set after the stream directory has been walked; input shorter than 32 bytes or without the
    // signature leaves it false and the other fields at their defaults.
    bool valid = false;
    uint16_t architecture = 0;
    uint32_t platform = 0;
    uint32_t exceptionThread = 0;
    uint32_t exceptionCode = 0;
    std::vector<uint32_t> threadIds;
    // The ids from threadIds whose stack has a size above zero. Equal lengths of both lists
    // therefore mean that each listed thread has its stack in the dump.
    std::vector<uint32_t> threadsWithStack;
    std::vector<std::string> moduleNames;
};

// Reads in the machine's byte order, which on x86-64 is the little-endian order of the format;
// memcpy allows unaligned offsets. Past the end of the data it gives 0, so a count read there
// makes its loop run zero times.
uint32_t u32(const std::string& d, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= d.size()) {
        memcpy(&v, d.data() + at, 4);
    }
    return v;
}

// A minidump string is a byte count followed by UTF-16 units, of which this keeps the low byte.
// For "ab" the count is 4 and the bytes after it are 61 00 62 00: i takes the values 0 and 2 and
// picks 61 and 62.
std::string asciiString(const std::string& d, uint32_t rva) {
    std::string out;
    const uint32_t bytes = u32(d, rva);
    for (uint32_t i = 0; i + 1 < bytes && rva + 4 + i + 1 < d.size(); i += 2) {
        out += d[rva + 4 + i];
    }
    return out;
}

DumpSummary summarize(const std::string& d) {
    DumpSummary s;
    // 32 bytes is the size of the header, so the stream count at 8 and the directory offset at 12
    // can be read below.
    if (d.size() < 32 || d.compare(0, 4, "MDMP") != 0) {
        return s;
    }
    const uint32_t streams = u32(d, 8);
    const uint32_t directory = u32(d, 12);
    for (uint32_t i = 0; i < streams; ++i) {
        // A directory entry has 12 bytes: type, size and offset of the stream. The size at entry +
        // 4 is not used. The third entry (i = 2) starts at directory + 24.
        const size_t entry = directory + i * 12;
        const uint32_t type = u32(d, entry);
        const uint32_t rva = u32(d, entry + 8);
        if (type == 7) {  // SystemInfo
            memcpy(&s.architecture, d.data() + rva, 2);
            s.platform = u32(d, rva + 20);
        } else if (type == 6) {  // Exception
            s.exceptionThread = u32(d, rva);
            // The exception record starts at 8, after the thread id and four bytes of padding, and
            // its first field is the code. On Linux this holds the signal number.
            s.exceptionCode = u32(d, rva + 8);
        } else if (type == 3) {  // ThreadList: 48-byte entries
            for (uint32_t t = 0; t < u32(d, rva); ++t) {
                const size_t at = rva + 4 + t * 48;
                s.threadIds.push_back(u32(d, at));
                // The stack descriptor starts at 24 with an 8-byte address, which puts the size of
                // the saved stack at 32.
                if (u32(d, at + 32) > 0) {
                    s.threadsWithStack.push_back(u32(d, at));
                }
            }
        } else if (type == 4) {  // ModuleList: 108-byte entries, name RVA at 20
            for (uint32_t m = 0; m < u32(d, rva); ++m) {
                // The entries follow the 4-byte count, so the name offset of the second module (m
                // = 1) is at rva + 4 + 108 + 20 = rva + 132.
                s.moduleNames.push_back(asciiString(d, u32(d, rva + 4 + m * 108 + 20)));
            }
        }
    }
    s.valid = true;
    return s;
}

// Takes the first name the shell can find, with the unversioned one preferred, and gives an empty
// string when there is none. system() is needed because "command -v" is built into the shell.
std::string findLldb() {
    for (const char* name : {"lldb", "lldb-14", "lldb-15", "lldb-16"}) {
        std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
        if (system(command.c_str()) == 0) {
            return name;
        }
    }
    return "";
}

// Shifts the time and formats it as UTC, so the zone of the test process has no influence. For t =
// 0 the result is "(19700101053000).dmp", 20 characters long.
std::string suffixFor(time_t t) {
    t += kUtcOffset;
    struct tm utc;
    gmtime_r(&t, &utc);
    char out[64];
    strftime(out, sizeof(out), "(%Y%m%d%H%M%S).dmp", &utc);
    return out;
}

int countOf(const std::string& text, const std::string& word) {
    int n = 0;
    // Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice
    // in "aaa".
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

// Counts lines, not matches: a line that holds both texts adds 1 however often they occur in it.
int linesWithBoth(const std::string& text, const std::string& a, const std::string& b) {
    std::istringstream lines(text);
    int n = 0;
    for (std::string line; std::getline(lines, line);) {
        n += line.find(a) != std::string::npos && line.find(b) != std::string::npos ? 1 : 0;
    }
    return n;
}

class CrashDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(_tmp.path().empty());
        // Ends in a slash because the tests append file names to it directly. mkdir creates one
        // level at a time, hence "log" before "log/error".
        _folder = _tmp.path() + "/log/error/";
        ASSERT_EQ(0, mkdir((_tmp.path() + "/log").c_str(), 0700));
        ASSERT_EQ(0, mkdir(_folder.c_str(), 0700));
    }

    // Runs the helper; records the time span in which it ran.
    RunResult crash(const std::string& folder, const std::string& info1, const std::string& info2,
                    const std::string& view, const std::string& mode) {
        _started = time(nullptr);
        RunResult r = run({CRASH_HELPER_PATH, folder, info1, info2, view, mode}, {kTimeZone},
                          _tmp.path() + "/helper.out", std::chrono::seconds(60));
        _ended = time(nullptr);
        // Removes the output file so that a listing of the temporary folder shows only what the
        // crash left; some tests expect to find nothing but "log" there.
        unlink((_tmp.path() + "/helper.out").c_str());
        return r;
    }

    // A failed ASSERT leaves only this function, so the calling test goes on. The status printed
    // for a normal exit is the raw one: the helper's return value 4 shows as 1024.
    static void expectDiedBy(const RunResult& r, int sig) {
        ASSERT_TRUE(r.finished) << "the helper did not end in time";
        ASSERT_TRUE(WIFSIGNALED(r.status)) << "exit status " << r.status;
        EXPECT_EQ(sig, WTERMSIG(r.status)) << strsignal(WTERMSIG(r.status));
    }

    // Whether `name` is the expected dump name for a failure while the helper ran.
    bool isDumpName(const std::string& name, const std::string& prefix) const {
        // The name carries whole seconds and the exact second of the crash is unknown, so each
        // second of the run is tried with one to spare on both sides. A run from 100 to 101 tries
        // 99, 100, 101 and 102.
        for (time_t t = _started - 1; t <= _ended + 1; ++t) {
            if (name == prefix + suffixFor(t)) {
                return true;
            }
        }
        return false;
    }

    TempDir _tmp;
    std::string _folder;
    // Written by crash() and read by isDumpName(); a second crash() in the same test replaces the
    // span of the first.
    time_t _started = 0;
    time_t _ended = 0;
};

// mode is passed to the helper and also becomes the test's name, so it may hold only letters,
// digits and underscores. crashingFunction is searched for in lldb's output and must match the
// function name in the helper.
struct CrashCase {
    const char* mode;
    int signal;
    const char* signalName;
    const char* crashingFunction;
    bool onMainThread;
};

// GoogleTest finds this by argument-dependent lookup and prints the mode in its messages instead
// of the raw bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.mode;
}

class CrashKinds : public CrashDumpTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashKinds, DiesBySignalAndLeavesOneDumpThatLldbReads) {
    const CrashCase& c = GetParam();
    // Looked up before the crash, so a machine without lldb fails at once with a message that says
    // what to install.
    const std::string lldb = findLldb();
    ASSERT_FALSE(lldb.empty()) << "lldb not found on PATH: install it (scripts/install-deps)";

    RunResult r = crash(_folder, "1024", "guest", "simulator", c.mode);
    expectDiedBy(r, c.signal);

    const std::vector<std::string> files = listDir(_folder);
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(isDumpName(files[0], "(1024)(guest)(simulator)")) << files[0];
    const std::string dumpPath = _folder + files[0];
    struct stat st;
    ASSERT_EQ(0, stat(dumpPath.c_str(), &st));
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(0600u, st.st_mode & 07777);

    const DumpSummary s = summarize(readFile(dumpPath));
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(9, s.architecture);    // AMD64
    EXPECT_EQ(0x8201u, s.platform);  // Linux
    EXPECT_EQ(static_cast<uint32_t>(c.signal), s.exceptionCode);
    ASSERT_FALSE(s.threadIds.empty());
    // The dump must list the failing thread first, not merely somewhere.
    EXPECT_EQ(s.exceptionThread, s.threadIds[0]);
    // The main thread and the two idle workers make three; when a further thread fails, it makes
    // four. With two faulting threads this is a lower bound, so the second need not be listed.
    EXPECT_GE(s.threadIds.size(), c.onMainThread ? 3u : 4u);
    EXPECT_EQ(s.threadIds.size(), s.threadsWithStack.size());
    bool helperListed = false;
    for (const std::string& name : s.moduleNames) {
        helperListed = helperListed || name == CRASH_HELPER_PATH;
    }
    EXPECT_TRUE(helperListed);

    const std::string lldbOut = _tmp.path() + "/lldb.out";
    // The user's own lldb settings are kept out because they could change the text searched below.
    // The limit of 60 frames keeps the backtrace of the endless recursion short.
    RunResult lr = run({lldb, "--no-lldbinit", "--batch", "-c", dumpPath, "-o", "thread list", "-o",
                        "thread backtrace all -c 60"},
                       {}, lldbOut, std::chrono::seconds(120));
    // Asks only for a normal exit, whatever its code; the checks of the output decide whether the
    // dump could be read.
    ASSERT_TRUE(lr.finished && WIFEXITED(lr.status)) << "lldb did not finish";
    const std::string out = readFile(lldbOut);
    EXPECT_NE(std::string::npos, out.find(std::string("stop reason = signal ") + c.signalName))
        << out;
    // At least, not exactly, since both the thread list and the backtrace print a "thread #" for a
    // thread.
    EXPECT_GE(countOf(out, "thread #"), static_cast<int>(s.threadIds.size())) << out;
    EXPECT_NE(std::string::npos, out.find(c.crashingFunction)) << out;
    // The other threads: one stopped by the writer, unwound to its function; one that blocks
    // every signal, known by its stack and instruction pointers only (enough to unwind where
    // the frames do not depend on a frame pointer), so found at least in pause.
    EXPECT_NE(std::string::npos, out.find("idleWorker")) << out;
    // Exactly the two idle workers may have pause as their innermost frame. The helper waits,
    // within a limit, for both to sleep there before it crashes, which keeps this count steady on
    // a busy machine.
    EXPECT_EQ(2, linesWithBoth(out, "frame #0:", "`__libc_pause")) << out;
}

// In "overflow" the failing thread has no stack left for a handler to run on. In "twofaults" two
// threads fault at nearly the same moment, yet the test body still demands a single dump.
INSTANTIATE_TEST_SUITE_P(
    Signals, CrashKinds,
    ::testing::Values(CrashCase{"segv", SIGSEGV, "SIGSEGV", "crashByNullWrite", true},
                      CrashCase{"abort", SIGABRT, "SIGABRT", "crashByAbort", true},
                      CrashCase{"fpe", SIGFPE, "SIGFPE", "crashByFpe", true},
                      CrashCase{"ill", SIGILL, "SIGILL", "crashByIllegalInstruction", true},
                      CrashCase{"bus", SIGBUS, "SIGBUS", "crashByBusError", true},
                      CrashCase{"overflow", SIGSEGV, "SIGSEGV", "recurseForever", true},
                      CrashCase{"thread", SIGSEGV, "SIGSEGV", "crashOnSecondThread", false},
                      CrashCase{"twofaults", SIGSEGV, "SIGSEGV", "faultingThread", false}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.mode); });

// The handler may not create the missing folder or put the dump elsewhere: "log" from SetUp must
// remain the only entry beside it.
TEST_F(CrashDumpTest, MissingFolderGivesNoDumpAndTheProcessStillDies) {
    RunResult r = crash(_tmp.path() + "/absent/", "a", "b", "c", "segv");
    expectDiedBy(r, SIGSEGV);
    EXPECT_EQ(std::vector<std::string>{"log"}, listDir(_tmp.path()));
    EXPECT_TRUE(listDir(_folder).empty());
}

// Folder, name and time suffix may take 259 characters together, not 260.
TEST_F(CrashDumpTest, PathLongerThan259CharactersGivesNoDump) {
    const size_t fixed = _folder.size() + 6 + 20;  // "()()()" and the suffix
    // Both sizes are unsigned, so with a longer temporary path the subtraction below would wrap to
    // a huge length. With a folder of 40 characters, fixed is 66 and fits has 193, which gives 259
    // in total.
    ASSERT_LT(fixed, 259u);
    const std::string fits(259 - fixed, 'x');

    // The name that is one character too long comes first, while the folder is still empty; after
    // it, the single file found must stem from the name that fits.
    expectDiedBy(crash(_folder, fits + "y", "", "", "segv"), SIGSEGV);
    EXPECT_TRUE(listDir(_folder).empty());

    expectDiedBy(crash(_folder, fits, "", "", "segv"), SIGSEGV);
    const std::vector<std::string> files = listDir(_folder);
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(isDumpName(files[0], "(" + fits + ")()()")) << files[0];
}

// The first part alone exceeds the limit of 259, and no dump under a shortened name is accepted
// either.
TEST_F(CrashDumpTest, A600ByteUserInfoGivesNoDump) {
    expectDiedBy(crash(_folder, std::string(600, 'u'), "guest", "simulator", "segv"), SIGSEGV);
    EXPECT_TRUE(listDir(_folder).empty());
}

TEST_F(CrashDumpTest, UnsafeNamePartsStayInsideTheFolder) {
    expectDiedBy(crash(_folder, "../../x", "a/b\\c", "..\n", "segv"), SIGSEGV);
    EXPECT_EQ(std::vector<std::string>{"log"}, listDir(_tmp.path()));
    EXPECT_EQ(std::vector<std::string>{"error"}, listDir(_tmp.path() + "/log"));
    const std::vector<std::string> files = listDir(_folder);
    ASSERT_EQ(1u, files.size());
    // Dots, slashes, the backslash and the newline each become one underscore, so the length stays
    // the same: the six characters "../../" before the x give six underscores.
    EXPECT_TRUE(isDumpName(files[0], "(______x)(a_b_c)(___)")) << files[0];
}

// The helper first sets "old1", "old2" and "oldview", then the view name and the user info through
// separate setters. A setter that cleared or kept the wrong part would show in the dump's name.
TEST_F(CrashDumpTest, EachSetterReplacesItsOwnParts) {
    expectDiedBy(crash(_folder, "12345", "room", "view", "setters"), SIGSEGV);
    const std::vector<std::string> files = listDir(_folder);
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(isDumpName(files[0], "(12345)(room)(view)")) << files[0];
}

TEST_F(CrashDumpTest, ExistingFileIsReplacedAndMadePrivate) {
    // Files of the dump's name for every second of the next half minute, readable by all.
    const time_t now = time(nullptr);
    // Creates 31 files, from now - 1 to now + 29, because the second of the crash is not known
    // beforehand. The test depends on the helper failing within that span.
    for (time_t t = now - 1; t < now + 30; ++t) {
        const std::string path = _folder + "(a)(b)(c)" + suffixFor(t);
        std::ofstream(path) << "old content";
        // Sets the mode explicitly, since the umask would otherwise decide it. The temporary
        // stream above is closed at the end of its statement, so the text is already written.
        chmod(path.c_str(), 0644);
    }
    const size_t before = listDir(_folder).size();
    expectDiedBy(crash(_folder, "a", "b", "c", "abort"), SIGABRT);
    // An equal count shows that the dump took the place of one prepared file instead of adding
    // another.
    EXPECT_EQ(before, listDir(_folder).size());
    int dumps = 0;
    for (const std::string& name : listDir(_folder)) {
        const std::string text = readFile(_folder + name);
        struct stat st;
        ASSERT_EQ(0, stat((_folder + name).c_str(), &st));
        if (text.compare(0, 4, "MDMP") == 0) {
            ++dumps;
            EXPECT_EQ(0600u, st.st_mode & 07777);
            EXPECT_TRUE(isDumpName(name, "(a)(b)(c)")) << name;
        } else {
            // Only the file with the dump's own name may change; the others keep their text.
            EXPECT_EQ("old content", text);
        }
    }
    EXPECT_EQ(1, dumps);
}

}  // namespace

namespace {

// A file outside the dump folder that a link at the dump's name would lead to.
struct PlantedLink {
    const char* kind;
    // Returns 0 on success and sets errno on failure, like symlink and link, whose argument order
    // it shares.
    int (*plant)(const char* target, const char* linkPath);
};

void PrintTo(const PlantedLink& link, std::ostream* out) {
    *out << link.kind << " link";
}

class PlantedLinks : public CrashDumpTest, public ::testing::WithParamInterface<PlantedLink> {};

TEST_P(PlantedLinks, LeaveTheirTargetUntouchedAndNoDumpIsWritten) {
    const std::string target = _tmp.path() + "/precious";
    std::ofstream(target) << "precious content";
    // A fixed mode makes the later check independent of the umask and reveals a writer that
    // changes the mode through the link.
    ASSERT_EQ(0, chmod(target.c_str(), 0644));
    // A link at the dump's name for every second of the next half minute.
    const time_t now = time(nullptr);
    for (time_t t = now - 1; t < now + 30; ++t) {
        const std::string path = _folder + "(a)(b)(c)" + suffixFor(t);
        ASSERT_EQ(0, GetParam().plant(target.c_str(), path.c_str())) << strerror(errno);
    }
    const size_t before = listDir(_folder).size();

    expectDiedBy(crash(_folder, "a", "b", "c", "segv"), SIGSEGV);

    EXPECT_EQ("precious content", readFile(target));
    struct stat st;
    ASSERT_EQ(0, stat(target.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 07777);
    EXPECT_EQ(before, listDir(_folder).size());
    for (const std::string& name : listDir(_folder)) {
        // Reading goes through the link, so a link that had been replaced by a dump would show
        // different text, even with the number of entries unchanged.
        EXPECT_EQ("precious content", readFile(_folder + name)) << name;
    }
}

// The kinds need different defences: refusing to follow symbolic links at open does not stop a
// hard link, which is an ordinary name of the same file.
INSTANTIATE_TEST_SUITE_P(
    CrashDumpTest, PlantedLinks,
    ::testing::Values(PlantedLink{"symbolic",
                                  [](const char* target, const char* path) {
                                      return symlink(target, path);
                                  }},
                      PlantedLink{"hard", [](const char* target,
                                             const char* path) { return link(target, path); }}),
    [](const ::testing::TestParamInfo<PlantedLink>& info) { return std::string(info.param.kind); });

}  // namespace
