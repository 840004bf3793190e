// Which copy of a game file the real host runs: the game's own folder comes before the writable
// path and the program's folder, which still serve the files only they hold.
#include <filesystem>

#include "E2eTest.h"

using e2e::exitCode;
using e2e::HostProcess;
using e2e::HostTest;
using e2e::withOutFunction;

namespace {

// client.lua and the main script in a folder below dir, each naming where it lies.
void writeCopies(const e2e::TempDir& dir, const std::string& folder, const std::string& where) {
    dir.write(folder + "client.lua", withOutFunction("out('client', '" + where + "')"));
    dir.write(folder + e2e::kMainScript,
              withOutFunction("out('main', '" + where + "')" + e2e::kEndLoop));
}

struct LaunchCase {
    const char* name;
    bool workdirOption;  // -workdir GAME rather than GAME alone
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class SearchOrderTest : public HostTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(SearchOrderTest, TheGamesOwnScriptsWinAndOtherFoldersServeWhatOnlyTheyHold) {
    const std::string writable = "data/tablehost/";  // the default writable path, below HOME
    writeCopies(_home, writable, "writable");
    _home.write(writable + "src/only_writable.lua", withOutFunction("out('only', 'writable')"));
    _home.write(writable + "both.lua", withOutFunction("out('both', 'writable')"));

    e2e::TempDir programDir;
    const std::string program = programDir.path() + "/tablehost";
    std::filesystem::copy_file(e2e::hostBinary(), program);
    writeCopies(programDir, "", "program");
    programDir.write("only_program.lua", withOutFunction("out('only', 'program')"));
    programDir.write("both.lua", withOutFunction("out('both', 'program')"));

    _game.writeScript("client.lua", "out('client', 'game')");
    _game.writeScript(e2e::kMainScript, std::string("out('main', 'game') require('only_writable') "
                                                    "require('only_program') require('both')") +
                                            e2e::kEndLoop);

    HostProcess& host = newHost();
    host.setProgram(program);
    std::vector<std::string> args = {_game.path()};
    if (GetParam().workdirOption) {
        args.insert(args.begin(), "-workdir");
    }
    ASSERT_TRUE(host.start(args));
    EXPECT_EQ(exitCode(host.waitExit()), 0) << host.console();
    // The program's folder is appended before the launch adds the writable path.
    EXPECT_EQ(host.lines(), (std::vector<std::string>{"client game", "main game", "only writable",
                                                      "only program", "both program"}))
        << host.console();
    EXPECT_NE(host.console().find("writable path: " + _home.path() + "/" + writable + " (default)"),
              std::string::npos)
        << host.console();
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SearchOrderTest,
                         ::testing::Values(LaunchCase{"SingleArgument", false},
                                           LaunchCase{"WorkdirOption", true}),
                         [](const ::testing::TestParamInfo<LaunchCase>& info) {
                             return info.param.name;
                         });

}  // namespace
