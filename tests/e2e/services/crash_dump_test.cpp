// A crash of the real host writes a minidump below its writable path that lldb reads.
#include <signal.h>
#include <sys/stat.h>

#include <ctime>

#include "E2eTest.h"

using e2e::filesIn;
using e2e::HostProcess;
using e2e::HostTest;
using e2e::readFile;
using e2e::Seconds;

namespace {

// Sends SIGSEGV to a running host and checks what it leaves behind. The parameterised test has the
// game's script create log/error/ below the writable path, waits for the script's output, kills
// the host, and then checks the dump's name, its file mode and whether lldb can load it. It runs
// once for each way of choosing the writable path. A second fixture leaves the folder out and
// expects no files and the same death by signal. In both, the script's line must arrive before the
// signal is sent.
struct DumpCase {
    const char* name;
    bool writablePathOption;  // -writable-path, else the default below $XDG_DATA_HOME
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages, instead of the raw bytes of the struct.
void PrintTo(const DumpCase& c, std::ostream* os) {
    *os << c.name;
}

std::string timeSuffix(time_t t) {
    struct tm utc;
    gmtime_r(&t, &utc);
    char text[64];
    // For t = 0 this gives "(19700101000000).dmp".
    strftime(text, sizeof text, "(%Y%m%d%H%M%S).dmp", &utc);
    return text;
}

class HostCrashDumpTest : public HostTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(HostCrashDumpTest, SegfaultWritesADumpNamedAfterTheViewAndTheTime) {
    const DumpCase& c = GetParam();
    // The view name would climb out of the folder; the dump stays in it all the same.
    _game.writeConfig("lobby/../7");
    // Both branches end in a slash, because the folder and the dump's path are built by plain
    // concatenation.
    std::string writable =
        c.writablePathOption ? _home.path() + "/writable/" : _home.path() + "/data/tablehost/";
    std::string folder = writable + "log/error/";
    // The handler does not make the folder: the game's script does.
    _game.writeScript(e2e::kMainScript,
                      "local lfs = require('lfs') local path = '' "
                      "for part in ('" +
                          folder +
                          "'):gmatch('[^/]+') do path = path .. '/' .. "
                          "part lfs.mkdir(path) end out('ready', lfs.attributes(path, 'mode'))");
    HostProcess& host = newHost();
    // timeSuffix() formats in UTC, so the host's local time has to be UTC as well for the names to
    // match.
    host.environment()["TZ"] = "UTC0";
    std::vector<std::string> args = {"-workdir", _game.path()};
    if (c.writablePathOption) {
        args.insert(args.end(), {"-writable-path", writable});
    }
    ASSERT_TRUE(host.start(args));
    // The second word is the mode that lfs reports for the finished path, so this line also proves
    // that the folder exists before the crash.
    ASSERT_TRUE(host.waitForLine("ready directory")) << host.console();

    // The second in which the host names the dump is unknown, so the two clock readings enclose it
    // and each second between them is accepted below.
    time_t before = time(nullptr);
    ASSERT_EQ(kill(host.pid(), SIGSEGV), 0);
    int status = host.waitExit(Seconds(30));
    time_t after = time(nullptr);
    EXPECT_EQ(e2e::terminatingSignal(status), SIGSEGV) << host.console();

    std::vector<std::string> dumps = filesIn(folder);
    ASSERT_EQ(dumps.size(), 1u) << host.console();
    const std::string& name = dumps[0];
    // Each of the four characters of "/../" has become an underscore, so "lobby/../7" appears as
    // "lobby____7" and adds no path component.
    const std::string prefix = "()()(lobby____7)";
    ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    bool timeMatches = false;
    for (time_t t = before; t <= after; ++t) {
        timeMatches = timeMatches || name == prefix + timeSuffix(t);
    }
    EXPECT_TRUE(timeMatches) << name;
    struct stat st;
    ASSERT_EQ(stat((folder + name).c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits next to the permissions, so the mode must be
    // exactly read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    std::string lldbOut = _home.path() + "/lldb.out";
    e2e::ChildProcess lldb;
    ASSERT_TRUE(lldb.start(
        {"/usr/bin/lldb", "--no-lldbinit", "--batch", "-c", folder + name, "-o", "thread list"},
        {{"PATH", "/usr/bin:/bin"}, {"HOME", _home.path()}}, lldbOut, lldbOut));
    EXPECT_EQ(e2e::exitCode(lldb.waitFor(Seconds(120))), 0) << readFile(lldbOut);
    std::string out = readFile(lldbOut);
    EXPECT_NE(out.find("thread #1"), std::string::npos) << out;
    EXPECT_NE(out.find("stop reason = signal SIGSEGV"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, HostCrashDumpTest,
                         ::testing::Values(DumpCase{"WritablePathOption", true},
                                           DumpCase{"DefaultWritablePath", false}),
                         [](const ::testing::TestParamInfo<DumpCase>& info) {
                             // The name becomes the last part of the test's name, so it must be
                             // unique and consist of letters, digits and underscores.
                             return info.param.name;
                         });

class HostCrashWithoutFolderTest : public HostTest {};

TEST_F(HostCrashWithoutFolderTest, NoDumpAndTheHostStillDiesByTheSignal) {
    // Unlike the script above, this one creates no folder below the writable path.
    _game.writeScript(e2e::kMainScript, "out('ready')");
    HostProcess& host = newHost();
    std::string writable = _home.path() + "/writable/";
    ASSERT_TRUE(host.start({"-workdir", _game.path(), "-writable-path", writable}));
    ASSERT_TRUE(host.waitForLine("ready")) << host.console();
    ASSERT_EQ(kill(host.pid(), SIGSEGV), 0);
    EXPECT_EQ(e2e::terminatingSignal(host.waitExit(Seconds(30))), SIGSEGV) << host.console();
    EXPECT_TRUE(filesIn(writable + "log/error/").empty());
    EXPECT_EQ(filesIn(writable), std::vector<std::string>{}) << "nothing was written instead";
}

}  // namespace
