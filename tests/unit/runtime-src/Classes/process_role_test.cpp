// The pieces of the role decision: the room's parameters, the main-process mutexes between real
// processes, and the search for a free port with a real manager.
#include "ProcessRole.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "AppDelegate.h"
#include "ForkedChild.h"
#include "LinkTestSupport.h"
#include "manager/network/NetWorkServer.h"
#include "manager/protocol/ManagerMain.h"
#include "platform/NamedMutex.h"

using platform::NamedMutex;
using processrole::RoomStart;
using testsupport::ForkedChild;

namespace {

// A complete set of room parameters. The two helpers below change a copy, so the cases do not
// affect each other.
const StartUpParams kRoom = {
    {"flag", "5"}, {"ip", "127.0.0.1"}, {"port", "56000"}, {"roomId", "12"}, {"uId", "34"}};

// Replaces the value of a key that is present and adds one that is not, as with "extra" below.
StartUpParams with(const std::string& key, const std::string& value) {
    StartUpParams params = kRoom;
    params[key] = value;
    return params;
}

StartUpParams without(const std::string& key) {
    StartUpParams params = kRoom;
    params.erase(key);
    return params;
}

TEST(RoomStartOf, TakesTheFiveKeysAndReadsTheNumbers) {
    const std::optional<RoomStart> room = processrole::roomStartOf(with("extra", "ignored"));
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ("127.0.0.1", room->ip);
    EXPECT_EQ(56000, room->port);
    EXPECT_EQ(34, room->uid);
    // The cache id comes from the key "flag".
    EXPECT_EQ(5, room->cacheId);
    EXPECT_EQ("12", room->roomIdText);
    EXPECT_EQ(12, room->roomId);
}

TEST(RoomStartOf, AnyMissingKeyMeansNoRoom) {
    for (const char* key : {"ip", "port", "uId", "roomId", "flag"}) {
        // The key is printed on failure, since the loop runs the same check for all five.
        EXPECT_FALSE(processrole::roomStartOf(without(key)).has_value()) << key;
    }
    // Keys are matched exactly.
    StartUpParams params = without("uId");
    params["uid"] = "34";
    EXPECT_FALSE(processrole::roomStartOf(params).has_value());
}

// The room reads its uid as its main process read it when it started the room: a uid past 32
// bits was never given by a main process, and cannot be said back as given.
TEST(RoomStartOf, AUidThatDoesNotFit32BitsMeansNoRoom) {
    for (const char* uid : {"4294967303", "2147483648", "-2147483649"}) {
        EXPECT_FALSE(processrole::roomStartOf(with("uId", uid)).has_value()) << uid;
    }
    EXPECT_EQ(-34, processrole::roomStartOf(with("uId", "-34x"))->uid);
}

// Leading blanks and a sign are accepted and reading stops at the first character that is no
// digit, so "1.9" gives 1. Text without leading digits gives 0. A number outside the 32-bit range
// becomes the nearest limit: 99999999999 gives INT32_MAX.
TEST(RoomStartOf, NumbersAreReadAsAtoiReadsThem) {
    struct Case {
        const char* text;
        int32_t value;
    };
    const Case cases[] = {{"12", 12},
                          {" \t12abc", 12},
                          {"+7", 7},
                          {"-5", -5},
                          {"abc", 0},
                          {"", 0},
                          {"1.9", 1},
                          {"99999999999", INT32_MAX},
                          {"-99999999999", INT32_MIN}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.value, processrole::leadingInt(c.text)) << c.text;
    }
    // A room id that is no number does not refuse the start: all five keys are there, the number
    // becomes 0 and the text is kept as given.
    const std::optional<RoomStart> room = processrole::roomStartOf(with("roomId", "lobby"));
    ASSERT_TRUE(room.has_value());
    EXPECT_EQ(0, room->roomId);  // such a window does not count as a room window
    EXPECT_EQ("lobby", room->roomIdText);
}

// The private runtime directory keeps the claims made here apart from those of other processes on
// the machine.
class MainProcessClaim : public ::testing::Test {
protected:
    // A child that claims the main process, reports whether it got it, and holds on until told.
    static int claimAndHold(const ForkedChild::Channel& channel) {
        const bool claimed = processrole::claimMainProcess();
        channel.signal(claimed ? 'y' : 'n');
        // The claim outlives the call that made it, so the child only has to stay alive to keep
        // it.
        channel.await('q');
        return 0;
    }
    // The mutex is closed again on return, so the test process does not itself count as a holder
    // when the next child claims.
    static NamedMutex::OpenResult openAndClose(const char* name) {
        NamedMutex mutex;
        return mutex.open(name);
    }

    testsupport::PrivateRuntimeDir _runtimeDir;
};

TEST_F(MainProcessClaim, TheFirstHoldsBothMutexesAndASecondIsRefusedUntilTheFirstEnds) {
    // The names are pinned as text because processes meet by them: two programs using different
    // names would both become the main process.
    EXPECT_EQ("Tavrisk_main_process", std::string(processrole::kMainProcessMutex));
    EXPECT_EQ("Tavrisk_Global_main_process", std::string(processrole::kGlobalMainProcessMutex));
    {
        // The block ends the first child's life before the last claim is tried.
        ForkedChild first(claimAndHold);
        ASSERT_TRUE(first.await('y'));
        EXPECT_EQ(NamedMutex::OpenResult::kExisted, openAndClose(processrole::kMainProcessMutex));
        EXPECT_EQ(NamedMutex::OpenResult::kExisted,
                  openAndClose(processrole::kGlobalMainProcessMutex));

        ForkedChild second(claimAndHold);
        EXPECT_TRUE(second.await('n'));
        second.signal('q');
        EXPECT_EQ(0, second.wait());
        // The refused one let go of what it opened; the first still holds both.
        EXPECT_EQ(NamedMutex::OpenResult::kExisted,
                  openAndClose(processrole::kGlobalMainProcessMutex));
        first.kill();  // a main process that dies releases its claim
    }
    // Gets 'y' only if neither the killed process nor the refused one left a mutex behind.
    ForkedChild next(claimAndHold);
    EXPECT_TRUE(next.await('y'));
    next.signal('q');
    EXPECT_EQ(0, next.wait());
}

TEST(PortScan, PassesATakenPortAndListensOnTheNextFreeOne) {
    testsupport::PrivateRuntimeDir runtimeDir;
    // Occupies a port for the whole test, so the first attempt of the search must fail.
    linktest::RawListener taken;
    ManagerMain manager;
    ASSERT_TRUE(manager.init());
    // The search calls the function with one port after another until it returns true, and gives
    // back that port.
    const std::optional<int> port = processrole::startOnFirstFreePort(
        taken.port(), [&](int p) { return manager.startTcp("127.0.0.1", p, 4096); });
    ASSERT_TRUE(port.has_value());
    EXPECT_GT(*port, taken.port());
    // With port 40000 taken and 100 tries, the result lies between 40001 and 40099.
    EXPECT_LT(*port, taken.port() + processrole::kPortsTried);
    auto* server = dynamic_cast<CNetWorkServer*>(manager.getNetwork());
    ASSERT_NE(nullptr, server);
    // Asks the server itself, so the returned number is checked against the socket really in use.
    EXPECT_EQ(*port, server->listeningPort());
    manager.stopTcp();
}

TEST(PortScan, TriesAHundredConsecutivePortsThenGivesUp) {
    std::vector<int> tried;
    // The function refuses every port and only notes it, so no socket is involved and the order of
    // attempts can be checked.
    EXPECT_FALSE(processrole::startOnFirstFreePort(56000, [&](int p) {
                     tried.push_back(p);
                     return false;
                 }).has_value());
    ASSERT_EQ(100u, tried.size());
    EXPECT_EQ(56000, tried.front());
    // The starting port counts as the first of the hundred, hence 56000 + 99.
    EXPECT_EQ(56099, tried.back());
}

// The application's end stops the manager and drops the reference the role decision holds.
TEST(ApplicationEnd, StopsTheManagerAndReleasesIt) {
    testsupport::PrivateRuntimeDir runtimeDir;
    { AppDelegate withoutManager; }  // only the engine's part

    auto* app = new AppDelegate();
    auto* manager = new ManagerMain();  // one reference, as the role decision leaves it
    ASSERT_TRUE(manager->init());
    // Port 0 lets the system choose a free one; the actual number is asked for below.
    ASSERT_TRUE(manager->startTcp("127.0.0.1", 0, 4096));
    auto* server = dynamic_cast<CNetWorkServer*>(manager->getNetwork());
    ASSERT_NE(nullptr, server);
    // Must be read before the application is deleted, as the server goes with the manager.
    const int port = server->listeningPort();
    delete app;
    // The application was not handed the manager, and the test does not release it. An empty
    // instance afterwards shows that the application's end dropped the one reference.
    EXPECT_EQ(nullptr, Manager::getInstance());
    // -1 means that no connection was made: the listening socket is closed too.
    EXPECT_EQ(-1, linktest::connectRaw(port));
}

}  // namespace
