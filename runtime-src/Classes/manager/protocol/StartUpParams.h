#pragma once

#include <map>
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
