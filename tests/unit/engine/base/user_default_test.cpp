/*
 * Tests a key-value store of settings kept in an XML file. Each test works in its own temporary
 * directory and tells memory from file by destroying the singleton and fetching it again, which
 * forces a read from disk. The order matters in the setup as well: the old instance goes before
 * the writable path changes, so the next one starts from the new directory.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TempDir.h"
#include "base/CCFileUtils.h"
#include "base/CCUserDefault.h"

using cocos2d::FileUtils;
using cocos2d::UserDefault;

namespace {

class UserDefaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An instance left over from elsewhere would still hold the settings of its own file.
        UserDefault::destroyInstance();
        FileUtils::getInstance()->setWritablePath(_dir.path());
    }
    void TearDown() override { UserDefault::destroyInstance(); }

    // A fresh instance that must read everything from the file.
    UserDefault* reopen() {
        UserDefault::destroyInstance();
        return UserDefault::getInstance();
    }

    TempDir _dir;
};

}  // namespace

TEST_F(UserDefaultTest, FileLiesInTheWritablePath) {
    EXPECT_EQ(UserDefault::getXMLFilePath(), _dir / "UserDefault.xml");
    EXPECT_FALSE(UserDefault::isXMLFileExist());
    UserDefault::getInstance()->setIntegerForKey("n", 1);
    // One set call is enough to create the file; no flush() is needed.
    EXPECT_TRUE(UserDefault::isXMLFileExist());
}

TEST_F(UserDefaultTest, EveryTypeSurvivesAReopen) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setBoolForKey("bool", true);
    ud->setIntegerForKey("int", -123456);
    ud->setFloatForKey("float", 0.1f);
    ud->setDoubleForKey("double", 0.1);
    // Holds the characters with a meaning in XML plus a non-ASCII one, so it survives only if
    // writing escapes what reading decodes. The key below does the same for names.
    ud->setStringForKey("string", "<tag attr=\"v\"> & 'q' \xe4\xb8\xad");
    ud->setStringForKey("key with spaces & <marks>", "v");
    ud = reopen();
    EXPECT_TRUE(ud->getBoolForKey("bool"));
    EXPECT_EQ(ud->getIntegerForKey("int"), -123456);
    // Compared exactly on purpose. 0.1 has no exact binary form, so the file must keep enough
    // digits to give back the same float, and likewise the same double.
    EXPECT_EQ(ud->getFloatForKey("float"), 0.1f);
    EXPECT_EQ(ud->getDoubleForKey("double"), 0.1);
    EXPECT_EQ(ud->getStringForKey("string"), "<tag attr=\"v\"> & 'q' \xe4\xb8\xad");
    EXPECT_EQ(ud->getStringForKey("key with spaces & <marks>"), "v");
}

TEST_F(UserDefaultTest, MissingKeysGiveTheDefaults) {
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_FALSE(ud->getBoolForKey("none"));
    EXPECT_TRUE(ud->getBoolForKey("none", true));
    EXPECT_EQ(ud->getIntegerForKey("none", 7), 7);
    EXPECT_EQ(ud->getFloatForKey("none", 1.5f), 1.5f);
    EXPECT_EQ(ud->getDoubleForKey("none", 2.5), 2.5);
    EXPECT_EQ(ud->getStringForKey("none", "dflt"), "dflt");
    EXPECT_EQ(ud->getStringForKey("none"), "");
}

TEST_F(UserDefaultTest, DeleteValueForKeyRemovesOneSetting) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("gone", 1);
    ud->setIntegerForKey("kept", 2);
    ud->deleteValueForKey("gone");
    ud = reopen();
    // The default -1 differs from the stored 1, so getting it back shows that the key is absent.
    EXPECT_EQ(ud->getIntegerForKey("gone", -1), -1);
    EXPECT_EQ(ud->getIntegerForKey("kept"), 2);
}

TEST_F(UserDefaultTest, ClearDataRemovesEverySettingFromMemoryAndFile) {
    UserDefault* ud = UserDefault::getInstance();
    ud->setIntegerForKey("a", 1);
    ud->setStringForKey("b", "x");
    ud->clearData();
    // Checks the memory of the same instance; the checks after reopen() cover the file.
    EXPECT_EQ(ud->getIntegerForKey("a", -1), -1);
    ud = reopen();
    EXPECT_EQ(ud->getIntegerForKey("a", -1), -1);
    EXPECT_EQ(ud->getStringForKey("b", "none"), "none");
    ud->setIntegerForKey("after", 3);  // usable after clearing
    EXPECT_EQ(reopen()->getIntegerForKey("after"), 3);
}

TEST_F(UserDefaultTest, DamagedFileStartsEmptyAndIsReplacedOnWrite) {
    // The XML breaks off inside a tag, so it cannot be parsed. Reading must then fall back to the
    // defaults, and the next write must leave a file that can be read again.
    _dir.write("UserDefault.xml", "<userDefaultRoot><entry key=");
    UserDefault* ud = UserDefault::getInstance();
    EXPECT_EQ(ud->getIntegerForKey("a", -1), -1);
    ud->setIntegerForKey("a", 5);
    EXPECT_EQ(reopen()->getIntegerForKey("a"), 5);
}

TEST_F(UserDefaultTest, FlushReportsAnUnwritableFile) {
    UserDefault* ud = UserDefault::getInstance();
    // Shows that the same call succeeds while the path is free, so the later failure is due to the
    // directory.
    EXPECT_TRUE(ud->flush());
    // A directory in the file's place cannot be replaced by the rename.
    std::filesystem::remove(UserDefault::getXMLFilePath());
    // The subdirectory makes the directory at the file's path non-empty.
    std::filesystem::create_directories(UserDefault::getXMLFilePath() + "/blocker");
    EXPECT_FALSE(ud->flush());
}
