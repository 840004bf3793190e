#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The command line of a room process: the token "ip:<ip>,port:<port>,flag:<cache id>" followed
// by ",<key>:<value>" for each pair of the script's table in ascending byte order of the keys,
// standing as argv[0]; then, when the main process writes a debug log, "-write-debug-log" and
// the room's own log path as two more arguments. The room reads its pairs back by splitting at
// blanks, commas and the first colon of each piece.

// Longest piece of the token ("ip:...,flag:<id>," or "<key>:<value>,"), as the room's
// parameter buffer takes it.
constexpr size_t kRoomTokenPieceMax = 127;

struct RoomCommandLine {
    std::vector<std::string> argv;  // argv[0] is the token
    int32_t uid = 0;                // the uid of "uId" (see readUid), 0 without one
};

// True when the room reads the pair back exactly as given: neither key nor value holds white
// space, a comma or a zero byte, and the key holds no colon.
bool isPassableRoomPair(const std::string& key, const std::string& value);

// The command line of a room started by the main process listening on ip:port with the shared
// cache cacheId. None when a piece would be longer than kRoomTokenPieceMax, a pair is not
// passable or the "uId" does not fit an int32. debugLogPath: the main process's debug log, empty
// when it writes none.
std::optional<RoomCommandLine> buildRoomCommandLine(const std::string& ip, int32_t port,
                                                    int32_t cacheId,
                                                    const std::map<std::string, std::string>& pairs,
                                                    const std::string& debugLogPath);

// The main process's debug-log path with "_<uid>" inserted before its last four characters
// ("debug.log" -> "debug_7.log"); a shorter path gets it at its end.
std::string roomDebugLogPath(const std::string& mainLogPath, int32_t uid);

// The text's leading decimal integer (leading blanks and a sign allowed), 0 when it does not
// start with a number; taken modulo 2^32 as an int32.
int32_t leadingDecimalInteger(const std::string& text);
