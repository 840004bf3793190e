// Stands in for a room process that the main process starts. Its argv[0] is the room token;
// the pair "out" names a file that receives what the room was given (its secret, game folder
// and writable path from the environment, then each argument on a line of its own); "exit"
// ends it at once with that code. Otherwise it waits to be ended, at most 30 seconds.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

std::map<std::string, std::string> pairsOf(const std::string& token) {
    std::map<std::string, std::string> pairs;
    std::stringstream pieces(token);
    std::string piece;
    while (std::getline(pieces, piece, ',')) {
        const size_t colon = piece.find(':');
        if (colon != std::string::npos) {
            pairs.emplace(piece.substr(0, colon), piece.substr(colon + 1));
        }
    }
    return pairs;
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "(unset)";
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> pairs = pairsOf(argv[0]);
    if (pairs.count("out") != 0) {
        const std::string path = pairs["out"];
        {
            std::ofstream out(path + ".part");
            out << variable("TABLEHOST_ROOM_SECRET") << '\n'
                << variable("TABLEHOST_ROOM_PROJECT_DIR") << '\n'
                << variable("TABLEHOST_ROOM_WRITABLE_PATH") << '\n';
            for (int i = 0; i < argc; ++i) {
                out << argv[i] << '\n';
            }
        }
        std::rename((path + ".part").c_str(), path.c_str());  // seen whole or not at all
    }
    if (pairs.count("exit") != 0) {
        return std::atoi(pairs["exit"].c_str());
    }
    sleep(30);
    return 0;
}
