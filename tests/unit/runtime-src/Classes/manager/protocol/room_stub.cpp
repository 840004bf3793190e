// Stands in for a room process that the main process starts. Its argv[0] is the room token;
// the pair "out" names a file that receives what the room was given (its secret, as a room takes
// it, its game folder and writable path from the environment, then each argument on a line of
// its own); "exit"
// ends it at once with that code. "helloAs" has it connect to 127.0.0.1:"linkPort" once the
// file "helloWhen" exists and say a hello with its secret under that uid; "<out>.hello" then
// holds "accepted" when the main process answered the hello, "closed" when it closed the
// connection. Otherwise it waits to be ended, at most 30 seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "manager/protocol/RoomSecret.h"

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

void writeWhole(const std::string& path, const std::string& text) {
    {
        std::ofstream out(path + ".part");
        out << text;
    }
    std::rename((path + ".part").c_str(), path.c_str());  // seen whole or not at all
}

void waitForFile(const std::string& path) {
    for (int i = 0; i < 1000 && access(path.c_str(), F_OK) != 0; ++i) {
        usleep(10000);
    }
}

// Says a hello under uid with the secret it was handed: "accepted", "closed" or "silent".
std::string sayHello(int port, int32_t uid) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return "unconnected";
    }
    const std::string body = "{\"roomSecret\":\"" + takeRoomSecret() + "\"}";
    std::string packet(32, '\0');
    const int32_t type = 17;
    const auto length = static_cast<int32_t>(body.size());
    std::memcpy(&packet[0], &uid, 4);
    std::memcpy(&packet[4], &type, 4);
    std::memcpy(&packet[28], &length, 4);
    packet += body;
    if (send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(packet.size())) {
        return "unsent";
    }
    pollfd ready{fd, POLLIN, 0};
    char answer[32];
    if (poll(&ready, 1, 10000) != 1) {
        return "silent";
    }
    const ssize_t got = recv(fd, answer, sizeof answer, MSG_WAITALL);
    int32_t answerType = 0;
    std::memcpy(&answerType, answer + 4, 4);
    return got == 32 && answerType == type ? "accepted" : "closed";
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> pairs = pairsOf(argv[0]);
    if (pairs.count("out") != 0) {
        const std::string path = pairs["out"];
        {
            std::ofstream out(path + ".part");
            out << takeRoomSecret() << '\n'
                << variable("TABLEHOST_ROOM_PROJECT_DIR") << '\n'
                << variable("TABLEHOST_ROOM_WRITABLE_PATH") << '\n';
            for (int i = 0; i < argc; ++i) {
                out << argv[i] << '\n';
            }
        }
        std::rename((path + ".part").c_str(), path.c_str());  // seen whole or not at all
    }
    if (pairs.count("helloAs") != 0) {
        waitForFile(pairs["helloWhen"]);
        writeWhole(pairs["out"] + ".hello",
                   sayHello(std::atoi(pairs["linkPort"].c_str()),
                            static_cast<int32_t>(std::atoi(pairs["helloAs"].c_str()))));
    }
    if (pairs.count("exit") != 0) {
        return std::atoi(pairs["exit"].c_str());
    }
    sleep(30);
    return 0;
}
