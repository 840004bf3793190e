/*
 * Turns a table of pairs into the arguments a room process is started with. The pieces are joined
 * into one token; each pair is checked for characters the room would split at, and each piece for
 * its length, before it is appended. One refused piece drops the whole command line, so a room
 * never starts with some of its parameters missing. The uid is picked up on the way and also names
 * the room's debug log, so the log arguments come after the loop.
 */
#include "manager/protocol/RoomCommandLine.h"

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "manager/protocol/StartUpParams.h"

namespace {

bool holdsUnpassableByte(std::string_view text) {
    for (char c : text) {
        if (c == '\0' || c == ',' || std::isspace(static_cast<unsigned char>(c)) != 0) {
            return true;
        }
    }
    return false;
}

// Appends the piece when it fits the room's buffer.
bool appendPiece(std::string& token, const std::string& piece) {
    // The separators count too: key "a" with a value of 124 characters makes 127 with its colon
    // and comma and fits, one character more is refused.
    if (piece.size() > kRoomTokenPieceMax) {
        return false;
    }
    token += piece;
    return true;
}

}  // namespace

bool isPassableRoomPair(const std::string& key, const std::string& value) {
    return !holdsUnpassableByte(key) && !holdsUnpassableByte(value) &&
           key.find(':') == std::string::npos;
}

std::optional<RoomCommandLine> buildRoomCommandLine(const std::string& ip, int32_t port,
                                                    int32_t cacheId,
                                                    const std::map<std::string, std::string>& pairs,
                                                    const std::string& debugLogPath) {
    RoomCommandLine line;
    std::string token;
    if (!appendPiece(token, "ip:" + ip + ",port:" + std::to_string(port) +
                                ",flag:" + std::to_string(cacheId) + ",")) {
        return std::nullopt;
    }
    for (const auto& [key, value] : pairs) {
        if (!isPassableRoomPair(key, value) || !appendPiece(token, key + ":" + value + ",")) {
            return std::nullopt;
        }
        if (key == "uId") {
            std::optional<int32_t> uid = readUid(value);
            if (!uid) {
                return std::nullopt;  // the room could not say it
            }
            line.uid = *uid;
        }
    }
    // The token is never empty here, since the first piece ends with a comma even when there are
    // no pairs.
    token.pop_back();  // the last piece's comma
    line.argv.push_back(token);
    if (!debugLogPath.empty()) {
        line.argv.push_back("-write-debug-log");
        line.argv.push_back(roomDebugLogPath(debugLogPath, line.uid));
    }
    return line;
}

std::string roomDebugLogPath(const std::string& mainLogPath, int32_t uid) {
    // With uid 7, "a.log" is split at 1 and becomes "a_7.log", while "log" is too short and
    // becomes "log_7".
    const size_t at = mainLogPath.size() >= 4 ? mainLogPath.size() - 4 : mainLogPath.size();
    std::string path = mainLogPath;
    path.insert(at, "_" + std::to_string(uid));
    return path;
}

int32_t leadingDecimalInteger(const std::string& text) {
    // Wide enough for any run of digits a pair can hold before it is cut to 32 bits.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Keeps the low 32 bits: "4294967297" gives 1 and "4294967295" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}
