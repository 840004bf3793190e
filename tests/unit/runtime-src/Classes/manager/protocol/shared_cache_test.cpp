/*
 * Checks a cache of string pairs that several processes share as one JSON text in named memory.
 * The fixture makes the creator's cache, and forked children open the same store by its id and
 * report through their exit status. Reads and writes go through the cache on both sides, while
 * some tests look at or overwrite the mapped bytes directly. The creator has to be initialized,
 * and its store still open, before a child can open it. Further tests cover refused texts, caches
 * that stay local because no store can be had, and what is left after a process is killed.
 */
#include "manager/protocol/SharedCache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "ForkedChild.h"
#include "platform/NamedMutex.h"
#include "platform/SharedMemory.h"

using testsupport::ForkedChild;
using namespace std::string_literals;
using namespace std::chrono_literals;

// POSIX leaves this declaration to the program; it hands the spawned peer this process's
// environment.
extern char** environ;

namespace {

constexpr int32_t kSize = 4096;

// The text {"k":"<value>"} is this many bytes longer than the value.
constexpr size_t kOneKeyOverhead = 8;

// The main process's side: a creator cache in a private runtime directory.
class SharedCacheTest : public ::testing::Test {
protected:
    // The runtime directory is a member and so exists by now. A failed assertion here keeps the
    // test body from running.
    void SetUp() override { ASSERT_TRUE(_cache.init(true, kSize, 0)); }

    // What the children of a failed test may have left goes too (their lock files go with the
    // runtime directory).
    void TearDown() override {
        // Closed first, so that the fixture's own store is released before the sweep for what
        // others left.
        _cache.close();
        SharedCache::removeAbandoned();
    }

    // Runs `body` on a cache opened in another process by the creator's id; the body's result
    // is the child's exit status (0 when all was as expected).
    int inOpener(const std::function<int(SharedCache&)>& body, int32_t size = kSize) {
        // Read before the fork, so the child has the id in its copy of the memory and needs no
        // message for it.
        int32_t id = _cache.getId();
        ForkedChild child([&](const ForkedChild::Channel&) {
            SharedCache opener;
            // 100 tells a failed opening apart from the small codes the bodies return.
            return opener.init(false, size, id) ? body(opener) : 100;
        });
        return child.wait();
    }

    // Exit status 0 when another process reads `expected` for `key`.
    int readInOpener(const std::string& key, const std::string& expected) {
        return inOpener([&](SharedCache& c) { return c.getCacheData(key) == expected ? 0 : 1; });
    }

    // The store's bytes as the creator's mapping holds them.
    std::string storeText() {
        platform::SharedMemory view;
        if (view.open("MemoryShare_" + std::to_string(_cache.getId())) !=
            platform::SharedMemory::Status::kOk) {
            return "<no mapping>";
        }
        // Reads up to the first zero byte, so a store never written gives "". Nothing is cut off,
        // because zero bytes inside keys and values are stored escaped.
        return reinterpret_cast<const char*>(view.data());
    }

    // Goes around the cache and its mutex, so no other process may use the store meanwhile. The
    // text has to be shorter than the mapping: the zeroed rest is what ends it.
    void writeStore(const std::string& text) {
        platform::SharedMemory view;
        ASSERT_EQ(view.open("MemoryShare_" + std::to_string(_cache.getId())),
                  platform::SharedMemory::Status::kOk);
        memset(view.data(), 0, view.size());
        memcpy(view.data(), text.data(), text.size());
    }

    // Declared before the cache, so the directory is there before the cache needs it and goes only
    // after the cache is destroyed.
    testsupport::PrivateRuntimeDir _runtimeDir;
    SharedCache _cache;
};

TEST_F(SharedCacheTest, ProcessASetsAndProcessBReads) {
    _cache.setCacheData("a", "1");
    EXPECT_EQ(readInOpener("a", "1"), 0);
    EXPECT_EQ(inOpener([](SharedCache& c) {
                  c.setCacheData("b", "2");
                  return 0;
              }),
              0);
    EXPECT_EQ(_cache.getCacheData("b"), "2");
    EXPECT_EQ(_cache.getCacheData("a"), "1");
    // Both pairs stand in one object, so the child's write merged with the store instead of
    // replacing it.
    EXPECT_EQ(storeText(), R"({"a":"1","b":"2"})");
}

TEST_F(SharedCacheTest, WriterThatHadNotReadKeepsTheOtherPairs) {
    int32_t id = _cache.getId();
    ForkedChild b([&](const ForkedChild::Channel& ch) {
        SharedCache opener;
        if (!opener.init(false, kSize, id)) {
            return 100;
        }
        // The child reports once it has opened the still empty store and then waits, which places
        // its write after the parent's "a".
        ch.signal('o');
        if (!ch.await('s')) {
            return 1;
        }
        // A writer that wrote out only its own map would drop "a" here, so a set has to take in
        // the store's text first.
        opener.setCacheData("b", "2");  // has not read since "a" was set
        return opener.getCacheData("a") == "1" ? 0 : 2;
    });
    ASSERT_TRUE(b.await('o'));
    _cache.setCacheData("a", "1");
    b.signal('s');
    ASSERT_EQ(b.wait(), 0);
    EXPECT_EQ(_cache.getCacheData("a"), "1");
    EXPECT_EQ(_cache.getCacheData("b"), "2");
}

TEST_F(SharedCacheTest, ConcurrentWritersKeepEachOthersPairs) {
    constexpr int kPerWriter = 150;
    // The 450 pairs need about 5190 bytes of text, more than the fixture's 4096, so the cache is
    // made again with 1 MiB.
    ASSERT_TRUE(_cache.init(true, 1 << 20, 0));
    int32_t id = _cache.getId();
    auto writer = [&](char tag) {
        // The tag is copied because it is a parameter of the outer lambda and gone by the time the
        // inner one runs. The id lives in the test body, so a reference to it holds.
        return [&, tag](const ForkedChild::Channel& ch) {
            SharedCache opener;
            if (!opener.init(false, 1 << 20, id)) {
                return 100;
            }
            ch.signal('o');
            if (!ch.await('s')) {
                return 1;
            }
            for (int i = 0; i < kPerWriter; ++i) {
                opener.setCacheData(tag + std::to_string(i), std::to_string(i));
            }
            return 0;
        };
    };
    ForkedChild first(writer('x'));
    ForkedChild second(writer('y'));
    ASSERT_TRUE(first.await('o'));
    ASSERT_TRUE(second.await('o'));
    // Both children have opened the store before either is let go, so that the three loops
    // overlap.
    first.signal('s');
    second.signal('s');
    for (int i = 0; i < kPerWriter; ++i) {
        _cache.setCacheData("z" + std::to_string(i), std::to_string(i));
    }
    ASSERT_EQ(first.wait(), 0);
    ASSERT_EQ(second.wait(), 0);
    for (const char* tag : {"x", "y", "z"}) {
        for (int i = 0; i < kPerWriter; ++i) {
            // A single lost update among the three writers would leave a gap here.
            ASSERT_EQ(_cache.getCacheData(tag + std::to_string(i)), std::to_string(i)) << tag << i;
        }
    }
}

// Runs each test with both values that erase a key: the empty text and "{}".
class SharedCacheEraseTest : public SharedCacheTest,
                             public ::testing::WithParamInterface<std::string> {};

TEST_P(SharedCacheEraseTest, ErasedLastKeyStaysErasedEverywhere) {
    _cache.setCacheData("a", "1");
    EXPECT_EQ(inOpener([](SharedCache& c) {
                  // The child's own map has no "a", so the erasure must act on what the store
                  // holds, not only on what this process knows.
                  c.setCacheData("a", GetParam());  // this process never read "a"
                  return c.getCacheData("a").empty() ? 0 : 1;
              }),
              0);
    EXPECT_EQ(_cache.getCacheData("a"), "");
    EXPECT_EQ(readInOpener("a", ""), 0);
    // Erasing the last key writes an empty object, which is not the same as a store that was never
    // written.
    EXPECT_EQ(storeText(), "{}");
}

TEST_P(SharedCacheEraseTest, ErasingOneOfSeveralKeysRewritesTheOthers) {
    _cache.setCacheData("a", "1");
    _cache.setCacheData("b", "2");
    _cache.setCacheData("a", GetParam());
    EXPECT_EQ(storeText(), R"({"b":"2"})");
    EXPECT_EQ(readInOpener("a", ""), 0);
    EXPECT_EQ(readInOpener("b", "2"), 0);
}

TEST_P(SharedCacheEraseTest, ErasingAnAbsentKeyWritesNothing) {
    _cache.setCacheData("x", GetParam());
    // Still no text at all, not "{}": erasing a key that is not there does not touch the store.
    EXPECT_EQ(storeText(), "");
    EXPECT_EQ(_cache.getCacheData("x"), "");
}

// The suites need names made of letters and digits, which neither "" nor "{}" can supply.
INSTANTIATE_TEST_SUITE_P(Markers, SharedCacheEraseTest, ::testing::Values("", "{}"),
                         [](const auto& info) { return info.param.empty() ? "Empty" : "Braces"; });

TEST_F(SharedCacheTest, HolderKilledWhileHoldingTheMutexDoesNotBlockOthers) {
    // The same name the cache derives from its id, so the child takes the very mutex that guards
    // this store.
    std::string mutexName = "MemoryShareMutex_" + std::to_string(_cache.getId());
    ForkedChild holder([&](const ForkedChild::Channel& ch) {
        platform::NamedMutex mutex;
        if (mutex.open(mutexName) == platform::NamedMutex::OpenResult::kFailed || !mutex.lock()) {
            return 1;
        }
        ch.signal('h');
        // Keeps the mutex held until the kill; the 30 seconds only bound the child's life if the
        // test fails earlier.
        ch.await('q', std::chrono::seconds(30));
        return 0;
    });
    ASSERT_TRUE(holder.await('h'));
    // The child dies without unlocking, so the next locker has to cope with an owner that is gone.
    holder.kill();
    // The writer runs in a child with a deadline, so a mutex left held fails the test.
    EXPECT_EQ(inOpener([](SharedCache& c) {
                  c.setCacheData("k", "v");
                  return 0;
              }),
              0);
    EXPECT_EQ(_cache.getCacheData("k"), "v");
}

TEST_F(SharedCacheTest, TakenNameLeavesTheCreatorLocal) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t peer = -1;
    char* argv[] = {const_cast<char*>(SHARED_CACHE_PEER), nullptr};
    // The peer blocks on its standard input before making a cache, which leaves time to take the
    // name its process id leads to.
    ASSERT_EQ(posix_spawn(&peer, SHARED_CACHE_PEER, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy open, the reading end would never see the end of the peer's output.
    close(out[1]);

    // A fresh process's first cache takes its process id; take that name first.
    platform::SharedMemory squatter;
    // Made before the go byte is sent; the other way round the peer could get the name first.
    ASSERT_EQ(squatter.create("MemoryShare_" + std::to_string(peer), 4096),
              platform::SharedMemory::Status::kOk);
    ASSERT_TRUE(testsupport::sendByte(in[1], 'g'));
    std::string line;
    // Collects the peer's line until no further byte comes, which receiveByte reports as a zero
    // byte.
    for (char c; (c = testsupport::receiveByte(out[0], std::chrono::seconds(10))) != '\0';) {
        line += c;
    }
    int status = -1;
    waitpid(peer, &status, 0);
    close(in[1]);
    close(out[0]);

    // The 0 says that init failed, and the id is still the process id. Exit status 0 adds that
    // pairs work within the peer all the same.
    EXPECT_EQ(line, "0 " + std::to_string(peer) + "\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(squatter.data()[0], 0);  // the refused creator wrote nothing into it
}

TEST_F(SharedCacheTest, MissingMappingLeavesTheOpenerLocal) {
    // The negated id names a store that no cache in this test has created.
    int32_t unused = -_cache.getId();
    SharedCache opener;
    EXPECT_FALSE(opener.init(false, kSize, unused));
    // A failed opening keeps the id it was asked for.
    EXPECT_EQ(opener.getId(), unused);
    opener.setCacheData("k", "v");
    EXPECT_EQ(opener.getCacheData("k"), "v");
    EXPECT_EQ(inOpener([&](SharedCache&) { return 0; }), 0);  // the real one still opens

    SharedCache other;
    EXPECT_FALSE(other.init(false, kSize, unused));
    // Local maps are not shared, not even between two caches of one process under the same id.
    EXPECT_EQ(other.getCacheData("k"), "");
}

class SharedCacheSizeTest : public SharedCacheTest,
                            public ::testing::WithParamInterface<int32_t> {};

TEST_P(SharedCacheSizeTest, SizeBelowOneUses4096) {
    ASSERT_TRUE(_cache.init(true, GetParam(), 0));
    // One byte goes to the closing zero and 8 to the JSON around the value, so 4096 leaves room
    // for 4087 characters.
    std::string fits(4096 - 1 - kOneKeyOverhead, 'f');
    _cache.setCacheData("k", fits);
    EXPECT_EQ(readInOpener("k", fits), 0);
    _cache.setCacheData("k", fits + "x");
    // One character more is refused as a whole: the old value stays, here and in the store, and is
    // not cut to fit.
    EXPECT_EQ(_cache.getCacheData("k"), fits);
    EXPECT_EQ(readInOpener("k", fits), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharedCacheSizeTest, ::testing::Values(0, -5));

TEST_F(SharedCacheTest, TextTooLongIsRefusedAndTheOldOneKept) {
    _cache.setCacheData("a", "1");
    ::testing::internal::CaptureStderr();
    // The value alone is as long as the store, so with keys, quotes and the closing zero it cannot
    // fit.
    _cache.setCacheData("b", std::string(kSize, 'b'));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("SharedCache: refused to set a key"));
    EXPECT_EQ(_cache.getCacheData("b"), "");
    // The refusal must not cost the pair set before it, neither in this map nor in the store
    // checked below.
    EXPECT_EQ(_cache.getCacheData("a"), "1");
    EXPECT_EQ(storeText(), R"({"a":"1"})");
    EXPECT_EQ(readInOpener("a", "1"), 0);
    EXPECT_EQ(readInOpener("b", ""), 0);
}

TEST_F(SharedCacheTest, WithoutAUsableRuntimeDirectoryTheCacheStaysLocal) {
    ASSERT_EQ(chmod(_runtimeDir.path().c_str(), 0777), 0);  // open to others: refused
    SharedCache cache;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(cache.init(true, kSize, 0));
    EXPECT_THAT(::testing::internal::GetCapturedStderr(),
                ::testing::HasSubstr("the cache stays local"));
    cache.setCacheData("k", "v");
    EXPECT_EQ(cache.getCacheData("k"), "v");
    platform::SharedMemory view;
    // The cache has an id even so, but no mapping stands behind it.
    EXPECT_NE(view.open("MemoryShare_" + std::to_string(cache.getId())),
              platform::SharedMemory::Status::kOk);
}

TEST_F(SharedCacheTest, LocalCacheRefusesTooLongTextsToo) {
    SharedCache local;
    // The opening fails, yet the size of 64 still limits the local map: the second value alone has
    // 64 characters, so it is refused while "a" stays.
    ASSERT_FALSE(local.init(false, 64, -_cache.getId()));
    local.setCacheData("a", "1");
    local.setCacheData("b", std::string(64, 'b'));
    EXPECT_EQ(local.getCacheData("a"), "1");
    EXPECT_EQ(local.getCacheData("b"), "");
}

TEST_F(SharedCacheTest, OpenerLargerThanTheMappingNeverWritesPastIt) {
    std::string small(100, 's');
    EXPECT_EQ(inOpener(
                  [&](SharedCache& c) {
                      // 12288 characters fit the 1 MiB the opener claims but not the 4096 bytes
                      // that are mapped; the real size has to decide.
                      c.setCacheData("big", std::string(3 * kSize, 'b'));
                      // The refusal before leaves the opener usable, and a text that fits still
                      // reaches the store.
                      c.setCacheData("small", small);
                      return c.getCacheData("big").empty() ? 0 : 1;
                  },
                  1 << 20),
              0);
    EXPECT_EQ(_cache.getCacheData("small"), small);
    EXPECT_EQ(_cache.getCacheData("big"), "");
}

TEST_F(SharedCacheTest, ShorterTextLeavesOnlyZerosBehind) {
    // First 1008 bytes of text, then 9. Without clearing, the tail of the long text would remain
    // behind the short one.
    _cache.setCacheData("a", std::string(1000, 'a'));
    _cache.setCacheData("a", "1");
    platform::SharedMemory view;
    ASSERT_EQ(view.open("MemoryShare_" + std::to_string(_cache.getId())),
              platform::SharedMemory::Status::kOk);
    std::string text = R"({"a":"1"})";
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(view.data())), text);
    // Starts at the byte right after the text, so the closing zero is checked together with the
    // rest of the mapping.
    for (size_t i = text.size(); i < view.size(); ++i) {
        ASSERT_EQ(view.data()[i], 0) << i;
    }
}

TEST_F(SharedCacheTest, ZeroBytesInKeysAndValuesReachEveryProcessWhole) {
    _cache.setCacheData("k\0ey"s, "before\0after"s);
    EXPECT_EQ(storeText(), R"({"k\u0000ey":"before\u0000after"})");
    EXPECT_EQ(_cache.getCacheData("k\0ey"s), "before\0after"s);
    // A key cut at its zero byte would have been stored as "k" and found here.
    EXPECT_EQ(_cache.getCacheData("k"), "");
    // The other process reads both whole and writes a pair of its own; the store it writes
    // keeps them, so this process reads them whole again.
    EXPECT_EQ(inOpener([](SharedCache& c) {
                  if (c.getCacheData("k\0ey"s) != "before\0after"s)
                      return 1;
                  // Setting a pair makes the child write out the whole object, so it must have
                  // kept the zero bytes of the pair it only read.
                  c.setCacheData("room", "\0"s);
                  return 0;
              }),
              0);
    EXPECT_EQ(storeText(), R"({"k\u0000ey":"before\u0000after","room":"\u0000"})");
    EXPECT_EQ(_cache.getCacheData("k\0ey"s), "before\0after"s);
    EXPECT_EQ(_cache.getCacheData("room"), "\0"s);
}

TEST_F(SharedCacheTest, StoreThatIsNotAnObjectOfStringsEmptiesTheLocalMap) {
    // JSON with a value that is no string, text that is no JSON, and JSON that is no object.
    for (const char* bad : {R"({"a":1})", "not json", R"(["a"])"}) {
        // Puts a good text back in each round, so that each bad one meets a map that holds "a".
        _cache.setCacheData("a", "1");
        writeStore(bad);
        // The local map still had "a" from the set above; it must not answer in place of a store
        // it cannot read.
        EXPECT_EQ(_cache.getCacheData("a"), "") << bad;
    }
}

TEST_F(SharedCacheTest, AbsentKeyGivesEmptyText) {
    EXPECT_EQ(_cache.getCacheData("nothing"), "");
}

TEST_F(SharedCacheTest, InitAgainReleasesTheFirstStore) {
    _cache.setCacheData("a", "1");
    int32_t firstId = _cache.getId();
    ASSERT_TRUE(_cache.init(true, kSize, 0));
    EXPECT_NE(_cache.getId(), firstId);
    EXPECT_EQ(_cache.getCacheData("a"), "");
    SharedCache opener;
    // The first store is gone although the cache object lives on, so a second init has to release
    // it before taking a new one.
    EXPECT_FALSE(opener.init(false, kSize, firstId));
}

TEST_F(SharedCacheTest, CloseReleasesTheStoreAndEmptiesTheMap) {
    _cache.setCacheData("a", "1");
    int32_t id = _cache.getId();
    _cache.close();
    // The map is emptied along with the store, so no old pair answers after the close.
    EXPECT_EQ(_cache.getCacheData("a"), "");
    SharedCache opener;
    EXPECT_FALSE(opener.init(false, kSize, id));
}

TEST_F(SharedCacheTest, SecondCreatorOfAProcessGetsAnotherId) {
    SharedCache second;
    ASSERT_TRUE(second.init(true, kSize, 0));
    // Within one process the process id alone would give both caches the same name, and they would
    // share their pairs.
    EXPECT_NE(second.getId(), _cache.getId());
    second.setCacheData("a", "2");
    _cache.setCacheData("a", "1");
    EXPECT_EQ(second.getCacheData("a"), "2");
}

// Uses lstat, so it is the entry itself that counts, not what a link might point to.
bool pathExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST_F(SharedCacheTest, HoldersKilledLeaveNothingOnceTheNextCacheIsMade) {
    // A creator and an opener of one cache in two processes, both killed.
    int idPipe[2];
    // The child's channel passes single characters, so the four-byte id gets a pipe of its own.
    ASSERT_EQ(pipe(idPipe), 0);
    ForkedChild creator([&](const ForkedChild::Channel& ch) {
        SharedCache created;
        if (!created.init(true, kSize, 0)) {
            return 1;
        }
        created.setCacheData("k", "v");
        int32_t id = created.getId();
        // The created cache stays in scope during the wait, so the store is alive until the kill,
        // which skips its destructor.
        return write(idPipe[1], &id, sizeof id) == sizeof id && ch.await('q', 30s) ? 0 : 1;
    });
    // With the parent's writing end closed, a child that dies early ends the read instead of
    // leaving it waiting.
    close(idPipe[1]);
    int32_t id = 0;
    pollfd ready{idPipe[0], POLLIN, 0};
    bool told = poll(&ready, 1, 10000) == 1 && read(idPipe[0], &id, sizeof id) == sizeof id;
    close(idPipe[0]);
    ASSERT_TRUE(told);
    ForkedChild opener([&](const ForkedChild::Channel& ch) {
        SharedCache opened;
        // Signals only after a successful opening; a failure ends the child at once, and the
        // parent's await sees no signal.
        return opened.init(false, kSize, id) && ch.signal('o') && ch.await('q', 30s) ? 0 : 1;
    });
    ASSERT_TRUE(opener.await('o'));
    // On Linux a named shared memory object shows up as a file under /dev/shm, which lets the test
    // look for it without opening it.
    const std::string object =
        "/dev/shm" + platform::SharedMemory::systemName("MemoryShare_" + std::to_string(id));
    const std::string lockFiles = _runtimeDir.path() + "/MemoryShareMutex_" + std::to_string(id);
    // Looked at while they live: once they are dead, a cache made by any other test running
    // meanwhile may already remove their object.
    ASSERT_TRUE(pathExists(object));
    ASSERT_TRUE(pathExists(lockFiles + ".users"));
    // Both holders have to go: while either lived, the store would still be in use and have to
    // stay.
    creator.kill();
    opener.kill();

    SharedCache next;
    // Nothing calls the sweep here: making a new cache clears the dead processes' object and lock
    // files by itself.
    ASSERT_TRUE(next.init(true, kSize, 0));
    EXPECT_FALSE(pathExists(object));
    EXPECT_FALSE(pathExists(lockFiles + ".users"));
    EXPECT_FALSE(pathExists(lockFiles + ".lock"));
    // The live caches keep theirs.
    for (const SharedCache* live : {&_cache, &next}) {
        EXPECT_TRUE(pathExists("/dev/shm" + platform::SharedMemory::systemName(
                                                "MemoryShare_" + std::to_string(live->getId()))));
    }
    next.setCacheData("a", "1");
    EXPECT_EQ(next.getCacheData("a"), "1");
}

}  // namespace
