#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// A room process's start-up parameters: the "key:value" pairs of its command line, keys in
// ascending byte order. Empty for a main process.
using StartUpParams = std::map<std::string, std::string>;

// The pairs of a command line: it is cut at every blank into tokens (quotes mean nothing), a
// token holding a comma is cut at every comma into pieces, and each piece holding a colon is a
// pair split at its first colon. Tokens without a comma, and pieces without a colon, give
// nothing; the first occurrence of a key wins.
StartUpParams parseStartUpParams(const std::string& commandLine);

// The pairs of this process's own command line (its arguments joined with blanks).
StartUpParams readOwnStartUpParams();

// A "uId" value as the main process (launching a room) and the room (saying its hello) both
// read it: its leading decimal integer, leading blanks and a sign allowed, 0 when it does not
// start with a number. None when that integer does not fit an int32, which no room can say.
std::optional<int32_t> readUid(const std::string& text);
