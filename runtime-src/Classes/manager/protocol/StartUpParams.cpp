#include "manager/protocol/StartUpParams.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include "platform/SelfProcess.h"

namespace {

// The texts between separators; the text after the last one counts only when it is not empty.
std::vector<std::string> cutAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos;
         at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    if (start < text.size()) {
        parts.push_back(text.substr(start));
    }
    return parts;
}

void addPairsOfToken(const std::string& token, StartUpParams& params) {
    // Tested on the whole token: "a:1" gives nothing, while "a:1," gives a = 1, as cutAt drops the
    // empty text after the last comma.
    if (token.find(',') == std::string::npos) {
        return;
    }
    for (const std::string& piece : cutAt(token, ',')) {
        const size_t colon = piece.find(':');
        if (colon != std::string::npos) {
            params.emplace(piece.substr(0, colon), piece.substr(colon + 1));  // first one wins
        }
    }
}

}  // namespace

StartUpParams parseStartUpParams(const std::string& commandLine) {
    StartUpParams params;
    for (const std::string& token : cutAt(commandLine, ' ')) {
        addPairsOfToken(token, params);
    }
    return params;
}

StartUpParams readOwnStartUpParams() {
    return parseStartUpParams(platform::ownCommandLine());
}

std::optional<int32_t> readUid(const std::string& text) {
    // Longer runs of digits saturate, and are refused like any other number out of range.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}
