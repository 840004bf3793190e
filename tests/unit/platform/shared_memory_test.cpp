/*
 * Checks how named memory shared between processes is created, opened, held and cleaned up. Forked
 * children play the other holders: createAndHold signals 'h' when its text is in place, then stays
 * until it gets 'q' or is killed. An orderly end lets go of the name, while a kill leaves it
 * behind, the state that the tests of abandoned names start from. Each test works with the
 * fixture's own name or names derived from it, and TearDown clears them.
 */
#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ForkedChild.h"

using platform::SharedMemory;
using testsupport::ForkedChild;
using Status = SharedMemory::Status;
using namespace std::chrono_literals;

namespace {

class SharedMemoryTest : public ::testing::Test {
protected:
    // Also what killed children of a failed test left.
    void TearDown() override {
        // Removes the plain name whatever state it is in; the next call takes the abandoned ones
        // that merely begin with it, such as those ending in "_dead".
        shm_unlink(SharedMemory::systemName(_name).c_str());
        SharedMemory::removeAbandoned(_name);
    }

    bool nameExists() const { return exists(_name); }

    // Asks the system directly, because SharedMemory::open reports kNotFound even for a name that
    // exists but has no live holder. Without O_CREAT the probe creates nothing.
    static bool exists(const std::string& name) {
        int fd = shm_open(SharedMemory::systemName(name).c_str(), O_RDONLY, 0);
        if (fd >= 0) {
            close(fd);
        }
        return fd >= 0;
    }

    std::string _name = testsupport::uniqueName("memory");
};

// A child that creates the memory, writes `text` into it and waits to be told to go.
int createAndHold(const std::string& name, const char* text, const ForkedChild::Channel& ch) {
    SharedMemory memory;
    if (memory.create(name, 4096) != Status::kOk) {
        return 1;
    }
    // `text` and its terminating NUL must fit into the 4096 bytes.
    strcpy(reinterpret_cast<char*>(memory.data()), text);
    // Signalled only after the copy, so a parent that has seen 'h' reads the whole text.
    ch.signal('h');
    // Bounded, so a child whose parent never answers still ends by itself.
    ch.await('q', std::chrono::seconds(30));
    return 0;
}

TEST_F(SharedMemoryTest, TwoProcessesSeeTheSameBytes) {
    ForkedChild creator([&](const auto& ch) { return createAndHold(_name, "hello", ch); });
    ASSERT_TRUE(creator.await('h'));
    SharedMemory memory;
    ASSERT_EQ(memory.open(_name), Status::kOk);
    EXPECT_EQ(memory.size(), 4096u);
    EXPECT_STREQ(reinterpret_cast<const char*>(memory.data()), "hello");
    creator.signal('q');
    EXPECT_EQ(creator.wait(), 0);
}

TEST_F(SharedMemoryTest, CreatedMemoryIsZeroAndPrivate) {
    SharedMemory memory;
    // Not a multiple of the usual 4096-byte page, so the size check tells the size asked for from
    // one rounded up to 12288.
    ASSERT_EQ(memory.create(_name, 10000), Status::kOk);
    ASSERT_EQ(memory.size(), 10000u);
    for (size_t i = 0; i < memory.size(); ++i) {
        ASSERT_EQ(memory.data()[i], 0) << i;
    }
    struct stat st;
    // Linux shows these objects as files in /dev/shm; systemName brings the slash between the two
    // parts.
    ASSERT_EQ(stat(("/dev/shm" + SharedMemory::systemName(_name)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(SharedMemory::systemName(_name).find(std::to_string(getuid())), std::string::npos);
}

TEST_F(SharedMemoryTest, NameHeldByALiveProcessCannotBeCreatedAgain) {
    ForkedChild creator([&](const auto& ch) { return createAndHold(_name, "mine", ch); });
    ASSERT_TRUE(creator.await('h'));
    SharedMemory memory;
    EXPECT_EQ(memory.create(_name, 4096), Status::kExists);
    EXPECT_FALSE(memory.isOpen());
    creator.signal('q');
    EXPECT_EQ(creator.wait(), 0);
}

TEST_F(SharedMemoryTest, OpeningAMissingNameFails) {
    SharedMemory memory;
    EXPECT_EQ(memory.open(_name), Status::kNotFound);
    EXPECT_FALSE(memory.isOpen());
}

TEST_F(SharedMemoryTest, MemoryLivesWhileAnyHolderHasIt) {
    ForkedChild creator([&](const auto& ch) { return createAndHold(_name, "kept", ch); });
    ASSERT_TRUE(creator.await('h'));
    SharedMemory opener;
    ASSERT_EQ(opener.open(_name), Status::kOk);
    creator.signal('q');
    ASSERT_EQ(creator.wait(), 0);

    SharedMemory late;
    // The creator has ended in good order, yet the name can still be opened because `opener` holds
    // it. It goes only when both holders here have closed.
    ASSERT_EQ(late.open(_name), Status::kOk);
    EXPECT_STREQ(reinterpret_cast<const char*>(late.data()), "kept");
    late.close();
    opener.close();
    EXPECT_FALSE(nameExists());
    EXPECT_EQ(late.open(_name), Status::kNotFound);
}

TEST_F(SharedMemoryTest, NameLeftByAKilledCreatorIsFree) {
    ForkedChild creator([&](const auto& ch) { return createAndHold(_name, "stale", ch); });
    ASSERT_TRUE(creator.await('h'));
    creator.kill();
    ASSERT_TRUE(nameExists());

    SharedMemory opener;
    // The name is still there, but without a live holder it counts as missing.
    EXPECT_EQ(opener.open(_name), Status::kNotFound);
    SharedMemory memory;
    ASSERT_EQ(memory.create(_name, 4096), Status::kOk);
    EXPECT_EQ(memory.data()[0], 0);  // a fresh block, not the dead one's
}

TEST_F(SharedMemoryTest, AbandonedNamesOfAPrefixAreRemovedAndLiveOnesKept) {
    const std::string dead = _name + "_dead";
    const std::string live = _name + "_live";
    const std::string other = testsupport::uniqueName("elsewhere");
    std::vector<std::unique_ptr<ForkedChild>> holders;
    for (const std::string& name : {dead, other}) {
        holders.push_back(std::make_unique<ForkedChild>(
            [&](const auto& ch) { return createAndHold(name, "stale", ch); }));
        ASSERT_TRUE(holders.back()->await('h'));
    }
    // A second holder of the dead name, killed as well.
    ForkedChild opener([&](const ForkedChild::Channel& ch) {
        SharedMemory memory;
        // The chain signals only after a successful open, so the 'h' awaited below proves that the
        // dead name really had two holders.
        return memory.open(dead) == Status::kOk && ch.signal('h') && ch.await('q', 30s) ? 0 : 1;
    });
    ASSERT_TRUE(opener.await('h'));
    SharedMemory held;
    ASSERT_EQ(held.create(live, 4096), Status::kOk);
    for (auto& holder : holders) {
        holder->kill();
    }
    opener.kill();
    ASSERT_TRUE(exists(dead));

    // Names are counted, not holders: the dead one had two and counts once, and the live one is
    // still held by `held`.
    EXPECT_EQ(SharedMemory::removeAbandoned(_name), 1);
    EXPECT_FALSE(exists(dead));
    EXPECT_TRUE(exists(live));
    EXPECT_TRUE(exists(other));  // another prefix is left alone
    EXPECT_EQ(SharedMemory::removeAbandoned(other), 1);
    EXPECT_FALSE(exists(other));
}

TEST_F(SharedMemoryTest, LettingGoForExitLeavesOnlyWhatOthersHold) {
    const std::string mine = _name + "_mine";
    const std::string shared = _name + "_shared";
    ForkedChild holder([&](const auto& ch) { return createAndHold(shared, "theirs", ch); });
    ASSERT_TRUE(holder.await('h'));
    SharedMemory own;
    ASSERT_EQ(own.create(mine, 4096), Status::kOk);
    SharedMemory alsoHeld;
    ASSERT_EQ(alsoHeld.open(shared), Status::kOk);

    SharedMemory::letGoOfAllForExit();
    // Only `mine` is removed, as this process was its sole holder; the child still holds `shared`.
    // The last check shows that letting go did not unmap the memory here.
    EXPECT_EQ(SharedMemory::removeAbandoned(_name), 1);
    EXPECT_FALSE(exists(mine));
    EXPECT_TRUE(exists(shared));
    EXPECT_STREQ(reinterpret_cast<const char*>(alsoHeld.data()), "theirs");
}

TEST_F(SharedMemoryTest, ObjectOpenToOthersIsRefused) {
    int fd = shm_open(SharedMemory::systemName(_name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // Set afterwards because the umask would trim a mode given to shm_open.
    ASSERT_EQ(fchmod(fd, 0666), 0);
    ASSERT_EQ(ftruncate(fd, 4096), 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);  // looks held
    SharedMemory memory;
    // A refusal, not kNotFound. Creating does not replace the object either, but reports the name
    // as taken.
    EXPECT_EQ(memory.open(_name), Status::kFailed);
    EXPECT_EQ(memory.create(_name, 4096), Status::kExists);
    close(fd);
}

TEST_F(SharedMemoryTest, NamesCannotLeaveTheUserNamespace) {
    std::string sysName = SharedMemory::systemName("a/../b");
    // The search starts at 1 to pass over the leading slash, the only one the name may have.
    EXPECT_EQ(sysName.find('/', 1), std::string::npos) << sysName;
    EXPECT_EQ(sysName.rfind("/tablehost." + std::to_string(getuid()) + ".", 0), 0u);
}

TEST_F(SharedMemoryTest, ZeroSizeIsRefused) {
    SharedMemory memory;
    EXPECT_EQ(memory.create(_name, 0), Status::kFailed);
    // The refusal must not leave a name behind that would block a later create.
    EXPECT_FALSE(nameExists());
}

}  // namespace
