/*
 * Checks a mutex shared by name between processes: who counts as having it open, who holds the
 * lock, and when its files disappear. Forked children play the other processes and keep step with
 * the test through one-letter signals, where 'h' means the child has the mutex, 'u' asks it to
 * unlock, 'r' reports that done and 'q' lets it exit. Waiting for a letter before the next check
 * is what keeps the results free of timing. Killing a child instead of sending 'q' shows what
 * remains when no cleanup code runs. The file checks look for a ".lock" and a ".users" file per
 * mutex in the runtime directory.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "ForkedChild.h"

using platform::NamedMutex;
using testsupport::ForkedChild;
using Result = NamedMutex::OpenResult;

extern char** environ;

namespace {

class NamedMutexTest : public ::testing::Test {
protected:
    // Whether the mutex `name` has its file with this suffix (".lock", ".users").
    bool fileOf(const std::string& name, const char* suffix) const {
        struct stat st;
        // Any stat failure counts as "no file", not just a missing one.
        return stat((_runtimeDir.path() + "/" + name + suffix).c_str(), &st) == 0;
    }

    testsupport::PrivateRuntimeDir _runtimeDir;
    // Uniqueness matters most where the fallback directory under /tmp is used, since that one is
    // shared by all runs of the same user.
    std::string _name = testsupport::uniqueName("mutex");
};

// A child that opens the mutex, locks it when asked, and then waits to be killed.
int holdMutex(const std::string& name, bool lock, const ForkedChild::Channel& channel) {
    NamedMutex mutex;
    // A failure ends the child before it signals, so 'h' means that the mutex is open and, if
    // asked for, locked.
    if (mutex.open(name) == Result::kFailed || (lock && !mutex.lock())) {
        return 1;
    }
    channel.signal('h');
    // The limit keeps a child from staying around for good when no 'q' arrives.
    channel.await('q', std::chrono::seconds(30));
    return 0;
}

TEST_F(NamedMutexTest, OpenTellsWhetherAnotherLiveProcessHasIt) {
    ForkedChild holder([&](const auto& ch) { return holdMutex(_name, false, ch); });
    ASSERT_TRUE(holder.await('h'));
    NamedMutex mutex;
    EXPECT_EQ(mutex.open(_name), Result::kExisted);
    // Closed before the holder leaves, so that the last open finds no user at all and has to
    // report kCreated.
    mutex.close();

    holder.signal('q');
    // The child must be gone before the mutex is opened again; without this wait it might still
    // count as a user.
    ASSERT_EQ(holder.wait(), 0);
    EXPECT_EQ(mutex.open(_name), Result::kCreated);
}

// The killed child never closes its mutex. The result therefore has to depend on live openers and
// not on files left behind.
TEST_F(NamedMutexTest, DeadOpenerNoLongerCountsAsExisting) {
    ForkedChild holder([&](const auto& ch) { return holdMutex(_name, false, ch); });
    ASSERT_TRUE(holder.await('h'));
    holder.kill();
    NamedMutex mutex;
    EXPECT_EQ(mutex.open(_name), Result::kCreated);
}

// Two objects in one process count as two users. Locks owned by the process as a whole, such as
// POSIX record locks, could not tell them apart.
TEST_F(NamedMutexTest, SecondObjectInTheSameProcessSeesTheFirst) {
    NamedMutex first;
    NamedMutex second;
    ASSERT_EQ(first.open(_name), Result::kCreated);
    EXPECT_EQ(second.open(_name), Result::kExisted);
}

TEST_F(NamedMutexTest, LockExcludesAnotherProcessUntilReleased) {
    ForkedChild holder([&](const ForkedChild::Channel& ch) {
        NamedMutex mutex;
        if (mutex.open(_name) == Result::kFailed || !mutex.lock()) {
            return 1;
        }
        ch.signal('h');
        if (!ch.await('u')) {
            return 2;
        }
        mutex.unlock();
        ch.signal('r');
        ch.await('q');
        return 0;
    });
    ASSERT_TRUE(holder.await('h'));
    NamedMutex mutex;
    ASSERT_NE(mutex.open(_name), Result::kFailed);
    EXPECT_FALSE(mutex.tryLock());

    holder.signal('u');
    // Without waiting for 'r' the tryLock below could run before the child has unlocked. The child
    // still has the mutex open at that point, so it is the unlock that frees it and not the
    // child's exit.
    ASSERT_TRUE(holder.await('r'));
    EXPECT_TRUE(mutex.tryLock());
    EXPECT_TRUE(mutex.isLocked());
    holder.signal('q');
    EXPECT_EQ(holder.wait(), 0);
}

TEST_F(NamedMutexTest, HolderKilledWhileLockedReleasesIt) {
    ForkedChild holder([&](const auto& ch) { return holdMutex(_name, true, ch); });
    ASSERT_TRUE(holder.await('h'));
    NamedMutex mutex;
    ASSERT_NE(mutex.open(_name), Result::kFailed);
    ASSERT_FALSE(mutex.tryLock());

    holder.kill();
    // A waiting lock() in a child so that a lock that survived its holder fails the test
    // instead of hanging it.
    ForkedChild waiter([&](const ForkedChild::Channel&) {
        NamedMutex other;
        return other.open(_name) != Result::kFailed && other.lock() ? 0 : 1;
    });
    // The waiter never unlocks explicitly, so it has to be gone before the tryLock below can
    // succeed.
    EXPECT_EQ(waiter.wait(), 0);
    EXPECT_TRUE(mutex.tryLock());
}

TEST_F(NamedMutexTest, StartedProgramDoesNotInheritTheLock) {
    NamedMutex mutex;
    ASSERT_NE(mutex.open(_name), Result::kFailed);
    ASSERT_TRUE(mutex.lock());
    pid_t sleeper = -1;
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
    // With no file actions given, the new program keeps every descriptor that is not marked
    // close-on-exec. An inherited lock descriptor would keep the mutex in use for as long as sleep
    // runs.
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, argv, environ), 0);

    // Closes while still locked and while the sleeper is running, so close alone has to give up
    // both the lock and the place as a user.
    mutex.close();
    NamedMutex other;
    EXPECT_EQ(other.open(_name), Result::kCreated);
    EXPECT_TRUE(other.tryLock());
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

// Locking a mutex that was never opened returns false, and unlock and close do nothing to it that
// would spoil a later open.
TEST_F(NamedMutexTest, UnlockAndCloseAreSafeWhenNotHeld) {
    NamedMutex mutex;
    EXPECT_FALSE(mutex.lock());
    EXPECT_FALSE(mutex.tryLock());
    mutex.unlock();
    mutex.close();
    ASSERT_EQ(mutex.open(_name), Result::kCreated);
    EXPECT_TRUE(mutex.lock());
    EXPECT_TRUE(mutex.lock());  // already held: no self-deadlock
    // Locks are not counted: one unlock undoes both lock calls.
    mutex.unlock();
    EXPECT_FALSE(mutex.isLocked());
}

// Slashes in a name are written as %2F, which makes the whole name a single file name. The dots
// stay, but without a slash they no longer lead to a parent directory.
TEST_F(NamedMutexTest, NamesStayInsideTheRuntimeDirectory) {
    NamedMutex mutex;
    ASSERT_EQ(mutex.open("../../escape/" + _name), Result::kCreated);
    struct stat st;
    EXPECT_NE(stat(("/tmp/escape/" + _name + ".lock").c_str(), &st), 0);
    std::string inside = _runtimeDir.path() + "/..%2F..%2Fescape%2F" + _name + ".lock";
    ASSERT_EQ(stat(inside.c_str(), &st), 0) << inside;
    // The mask drops the file type bits; what is left must allow reading and writing to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NamedMutexTest, LastCloseRemovesTheFiles) {
    std::string lockFile = _runtimeDir.path() + "/" + _name + ".lock";
    struct stat st;
    {
        NamedMutex first;
        NamedMutex second;
        ASSERT_EQ(first.open(_name), Result::kCreated);
        ASSERT_EQ(second.open(_name), Result::kExisted);
        // One user remains, so the files must stay. The second object is closed by its destructor
        // at the end of the block, and that removes them.
        first.close();
        EXPECT_EQ(stat(lockFile.c_str(), &st), 0);
    }
    EXPECT_NE(stat(lockFile.c_str(), &st), 0);
}

// Both names begin with _name, so one call considers both mutexes. The kill leaves the files of
// the dead one in place, and only the next removeAbandoned clears them.
TEST_F(NamedMutexTest, MutexesOfAPrefixThatNoLiveProcessHasAreRemoved) {
    const std::string dead = _name + "_dead";
    const std::string live = _name + "_live";
    ForkedChild holder([&](const auto& ch) { return holdMutex(dead, true, ch); });
    ASSERT_TRUE(holder.await('h'));
    NamedMutex held;
    ASSERT_EQ(held.open(live), Result::kCreated);
    EXPECT_EQ(NamedMutex::removeAbandoned(_name), 0);  // both still have a live holder
    holder.kill();
    ASSERT_TRUE(fileOf(dead, ".lock") && fileOf(dead, ".users"));

    EXPECT_EQ(NamedMutex::removeAbandoned(_name), 1);
    EXPECT_FALSE(fileOf(dead, ".lock"));
    EXPECT_FALSE(fileOf(dead, ".users"));
    EXPECT_TRUE(fileOf(live, ".lock") && fileOf(live, ".users"));
    // The survivor must still be usable after the cleanup, not merely have its files.
    EXPECT_TRUE(held.lock());
}

TEST_F(NamedMutexTest, LettingGoForExitLeavesOnlyWhatOthersHave) {
    // Reached through a symbolic link: open files show the resolved path.
    TempDir linkDir("th-runtime-link");
    const std::string link = linkDir.path() + "/runtime";
    ASSERT_EQ(symlink(_runtimeDir.path().c_str(), link.c_str()), 0);
    // Set before the fork and the first open, so that the child and this process both reach the
    // directory through the link.
    setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
    const std::string mine = _name + "_mine";
    const std::string shared = _name + "_shared";
    ForkedChild holder([&](const auto& ch) { return holdMutex(shared, false, ch); });
    ASSERT_TRUE(holder.await('h'));
    NamedMutex own;
    ASSERT_EQ(own.open(mine), Result::kCreated);
    ASSERT_TRUE(own.lock());
    NamedMutex alsoHeld;
    ASSERT_EQ(alsoHeld.open(shared), Result::kExisted);

    // Both objects still exist here but no longer count as users. That leaves `mine` without one,
    // hence the count of 1, while `shared` is kept by the child.
    NamedMutex::letGoOfAllForExit();
    EXPECT_EQ(NamedMutex::removeAbandoned(_name), 1);
    EXPECT_FALSE(fileOf(mine, ".lock") || fileOf(mine, ".users"));
    EXPECT_TRUE(fileOf(shared, ".lock") && fileOf(shared, ".users"));
}

TEST_F(NamedMutexTest, LockFileThatCannotBeOpenedFailsWithoutHanging) {
    // A directory in place of the ".users" file makes opening that path for writing fail.
    ASSERT_EQ(mkdir((_runtimeDir.path() + "/" + _name + ".users").c_str(), 0700), 0);
    // In a child with a deadline: a failing open must not wait for anything.
    ForkedChild opener([&](const ForkedChild::Channel&) {
        NamedMutex mutex;
        return mutex.open(_name) == Result::kFailed && !mutex.isOpen() ? 0 : 1;
    });
    EXPECT_EQ(opener.wait(), 0);
    NamedMutex other;
    EXPECT_EQ(other.open(_name + "_other"), Result::kCreated);  // the guard was released
}

// Mode 0777 would let other users replace or remove the files, so open must fail.
TEST_F(NamedMutexTest, RuntimeDirectoryOpenToOthersIsRefused) {
    ASSERT_EQ(chmod(_runtimeDir.path().c_str(), 0777), 0);
    NamedMutex mutex;
    EXPECT_EQ(mutex.open(_name), Result::kFailed);
}

TEST_F(NamedMutexTest, WithoutXdgRuntimeDirUsesAPrivateFallback) {
    unsetenv("XDG_RUNTIME_DIR");
    NamedMutex mutex;
    ASSERT_EQ(mutex.open(_name), Result::kCreated);
    std::string dir = "/tmp/tablehost-runtime-" + std::to_string(getuid());
    struct stat st;
    // lstat does not follow links, so a symbolic link at this path would fail the directory check
    // below.
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(stat((dir + "/" + _name + ".lock").c_str(), &st), 0);
}

}  // namespace
