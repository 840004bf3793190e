// The fixture of the multi-table tests: a fixture game whose main script takes the role it finds
// (main process, room, or neither), reports every manager callback, and runs Lua commands that
// the test drops on its window; rooms are found by their "roomid" window property and are
// killed with the test, wherever they were started from.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "E2eTest.h"

namespace e2e {

class MultiTableTest : public HostTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The main script: the common prelude, then body, then say('up'). In the body and in
    // commands, M and S are the two classes' instances (nil outside their role), params the
    // start-up parameters, who "main", "room<uId>" or "plain"; say(...) writes a line that
    // starts with who, describe(t) shows a table (msgType first, then the keys in order,
    // strings quoted with every byte but letters, digits, punctuation and blanks as
    // \ddd, strings over 200 bytes as their length), try(f, ...) gives 'ok' or the quoted
    // error. main_callback / room_callback, registered by the prelude, report each callback
    // table as "got <describe(t)>" and then hand it to on_main(t) / on_room(t) when the body
    // defines them; by default a room echoes every data message to the main process.
    void writeMainScript(const std::string& body) const;
    // client.lua: six game windows allowed in multi-window mode, the listen port, and `extra`.
    void writeClientSettings(const std::string& extra = "") const;

    // Starts a host on the fixture game and waits until its main script said "<who> up".
    HostProcess& startGame(const std::string& who = "main");
    // With kOpenRoomsWhenAsked as the main script: a main process that opens rooms
    // "uid:roomId ..." and waits until they said hello.
    HostProcess& startMainWithRooms(const std::string& rooms);
    // Starts the next main process once `earlier` (started with rooms "7:3 8:4") was killed, and
    // checks that both rooms it left handled their close requests before the new main script
    // ran, and ended.
    HostProcess& startMainAfterKilled(const HostProcess& earlier);

    // Runs the Lua chunk in the script of the window (as a dropped file's path).
    bool command(platform::WindowId window, const std::string& lua);
    bool command(const HostProcess& host, const std::string& lua);
    // The visible room window with this room id, once it appears; 0 after the timeout.
    platform::WindowId waitForRoomWindow(int roomId, Seconds timeout = Seconds(20));
    std::optional<pid_t> roomPid(int roomId);

    // The lines of `host`'s output file (rooms write to their main process's file) that
    // start with "<who> ", without that prefix.
    std::vector<std::string> linesOf(const HostProcess& host, const std::string& who) const;
    // Waits until `who` wrote the line into host's output file.
    bool waitForLine(const HostProcess& host, const std::string& who, const std::string& line,
                     Seconds timeout = Seconds(20)) const;
    // Waits until `who` wrote a line that starts with prefix; the first such line, or none.
    std::optional<std::string> waitForLineStarting(const HostProcess& host, const std::string& who,
                                                   const std::string& prefix,
                                                   Seconds timeout = Seconds(20)) const;

    // Waits until the room of this uid showed its start-up parameters and the main process's
    // script received its hello with them: from then on the main process can reach it. The
    // parameters as the room's script showed them, or none after the timeout.
    std::optional<std::string> waitForRoomReady(const HostProcess& main, const std::string& uid,
                                                Seconds timeout = Seconds(20)) const;

    // The processes that run with this test's HOME (hosts and the rooms they started).
    std::vector<pid_t> processesOfTest() const;
    // Kills every one of them and waits until they are gone.
    void killProcessesOfTest();

    int _port = 0;  // the main process's first listen port
};

// A main script body that opens the rooms named by $OPEN_ROOMS ("uid:roomId ...").
extern const char* const kOpenRoomsWhenAsked;

// Lua text of a string literal holding these bytes exactly.
std::string luaString(const std::string& bytes);
// A plain TCP connection to 127.0.0.1:port, as a stranger makes it; -1 when refused.
int connectLoopback(int port);
// Waits until the far end closes the connection, reading and dropping what comes; how long that
// took (limit when it did not).
Seconds untilClosedByPeer(int fd, Seconds limit);
// Sleeps for this many seconds.
void pause(double seconds);
// Runs a program and gives its standard output; empty when it failed.
std::string outputOf(const std::vector<std::string>& argv);

}  // namespace e2e
