#pragma once

#include <cstddef>
#include <string>

// What a room process inherits from the main process besides its start-up parameters.
//
// The main process hands these to each room it starts through the room's environment, never
// on its command line: the command line is the room's start-up parameters alone (other users
// can read it, and a folder name with "," or ":" would add pairs to it).

// The room's secret, 128 bits in 32 lower-case hex digits issued by the main process per room,
// is in neither: other processes of the user can read both. It waits in a descriptor the room
// inherits at kRoomSecretDescriptor, whose number the variable names; the room reads it once,
// closes it and says the secret in its hello.
constexpr char kRoomSecretDescriptorVariable[] = "TABLEHOST_ROOM_SECRET_FD";
constexpr int kRoomSecretDescriptor = 3;
constexpr size_t kRoomSecretMaxBytes = 64;
// The key of the secret's pair in the hello's JSON object; the main process removes the pair
// before the parameters reach any script.
constexpr char kRoomSecretKey[] = "roomSecret";
// The main process's game folder and writable path (absent when it had none): the room runs
// the same game with the same data.
constexpr char kRoomProjectDirVariable[] = "TABLEHOST_ROOM_PROJECT_DIR";
constexpr char kRoomWritablePathVariable[] = "TABLEHOST_ROOM_WRITABLE_PATH";

// The launch settings a main process passes on to its rooms. The shell fills them before the
// launch hook runs; the manager reads them when it starts a room.
struct RoomLaunchOptions {
    bool debugLogEnabled = false;
    // The debug log's path as the main process writes it; a room writes "<path>_<uid>" before
    // the path's last four characters.
    std::string debugLogPath;
    std::string projectDirectory;
    std::string writablePath;
};

// The process's options: empty until the shell sets them.
const RoomLaunchOptions& roomLaunchOptions();
void setRoomLaunchOptions(RoomLaunchOptions options);
