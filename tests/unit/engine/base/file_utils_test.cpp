#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "TempDir.h"
#include "base/CCFileUtils.h"

using cocos2d::FileUtils;

namespace {

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileUtils::destroyInstance();
        files = FileUtils::getInstance();
        files->setPopupNotify(false);
        files->setDefaultResourceRootPath(root.path());
    }
    void TearDown() override { FileUtils::destroyInstance(); }

    TempDir root;
    TempDir other;
    FileUtils* files = nullptr;
};

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST_F(FileUtilsTest, AppendedSearchPathsFollowTheRootAndFrontOnesPrecedeIt) {
    files->addSearchPath("src");
    files->addSearchPath(other.path());
    files->addSearchPath("src");  // not twice
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{root.path() + "/", root / "src/", other.path() + "/"}));
    files->addSearchPath("first", true);
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{root / "first/", root.path() + "/", root / "src/",
                                        other.path() + "/"}));
}

TEST_F(FileUtilsTest, ChangingTheRootKeepsItsPlaceAndMovesTheRelativeSearchPaths) {
    files->addSearchPath("front", true);
    files->addSearchPath("src");
    files->setDefaultResourceRootPath(other.path());
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{other / "front/", other.path() + "/", other / "src/"}));
}

TEST_F(FileUtilsTest, SetSearchPathsPutsTheRootAfterThemUnlessItIsNamed) {
    files->setSearchPaths({"src", other.path()});
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{root / "src/", other.path() + "/", root.path() + "/"}));
    files->addSearchPath("res");
    EXPECT_EQ(files->getSearchPaths().back(), root / "res/");
    files->setSearchPaths({other.path(), root.path(), "src"});
    EXPECT_EQ(files->getSearchPaths(),
              (std::vector<std::string>{other.path() + "/", root.path() + "/", root / "src/"}));
}

TEST_F(FileUtilsTest, LooksUpInSearchPathOrder) {
    root.write("src/main.lua", "from src");
    other.write("main.lua", "from other");
    other.write("only_other.lua", "only in other");
    root.write("main.lua", "from root");
    files->addSearchPath(other.path());
    EXPECT_EQ(files->fullPathForFilename("main.lua"), root / "main.lua");
    EXPECT_EQ(files->getStringFromFile("only_other.lua"), "only in other");
    files->addSearchPath("src", true);
    EXPECT_EQ(files->getStringFromFile("main.lua"), "from src");
}

// Names as scripts pass them, with where the file lies.
struct LookupCase {
    const char* name;
    const char* requested;
    const char* expectedRelative;  // below root; "" = not found
};

void PrintTo(const LookupCase& c, std::ostream* os) {
    *os << c.name;
}

class FileUtilsLookupTest : public FileUtilsTest,
                            public ::testing::WithParamInterface<LookupCase> {};

TEST_P(FileUtilsLookupTest, FindsTheFileOrNothing) {
    root.write("src/app/multi_process/WindowsCloseCallback.lua", "x");
    root.write("config.json", "{}");
    root.write("dir/inner.txt", "x");
    const LookupCase& param = GetParam();
    std::string expected = *param.expectedRelative ? root / param.expectedRelative : std::string();
    EXPECT_EQ(files->fullPathForFilename(param.requested), expected);
    EXPECT_EQ(files->isFileExist(param.requested), !expected.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileUtilsLookupTest,
    ::testing::Values(LookupCase{"Relative", "config.json", "config.json"},
                      LookupCase{"LeadingSlashGoesThroughSearchPaths",
                                 "/src/app/multi_process/WindowsCloseCallback.lua",
                                 "src/app/multi_process/WindowsCloseCallback.lua"},
                      LookupCase{"SeveralLeadingSlashes", "//config.json", "config.json"},
                      LookupCase{"Missing", "missing.lua", ""}, LookupCase{"Empty", "", ""},
                      LookupCase{"OnlySlash", "/", ""}, LookupCase{"DirectoryIsNoFile", "dir", ""}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return info.param.name; });

TEST_F(FileUtilsTest, ExistingAbsolutePathIsTakenAsItIs) {
    std::string outside = other.write("abs.txt", "abs");
    EXPECT_EQ(files->fullPathForFilename(outside), outside);
    EXPECT_EQ(files->getStringFromFile(outside), "abs");
}

TEST_F(FileUtilsTest, DataKeepsZeroBytes) {
    std::string bytes("a\0b\0\0c", 6);
    root.write("bin.dat", bytes);
    EXPECT_EQ(files->getDataFromFile("bin.dat"), bytes);
    EXPECT_EQ(files->getStringFromFile("bin.dat"), bytes);
    EXPECT_EQ(files->getFileSize("bin.dat"), 6);
    EXPECT_EQ(files->getDataFromFile("none.dat"), "");
    EXPECT_EQ(files->getFileSize("none.dat"), -1);
}

TEST_F(FileUtilsTest, CreateDirectoryMakesTheParentsToo) {
    std::string deep = root / "a/b/c";
    EXPECT_TRUE(files->createDirectory(deep));
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_TRUE(files->createDirectory(deep));  // already there
    EXPECT_TRUE(files->isDirectoryExist(deep));
    EXPECT_TRUE(files->isDirectoryExist("a/b"));
    root.write("file", "x");
    EXPECT_FALSE(files->createDirectory(root / "file/sub"));
    EXPECT_TRUE(files->removeDirectory(root / "a"));
    EXPECT_FALSE(isDirectory(root / "a"));
}

TEST_F(FileUtilsTest, WriteRenameAndRemoveFiles) {
    std::string path = root / "out.bin";
    std::string bytes("x\0y", 3);
    EXPECT_TRUE(files->writeDataToFile(bytes, path));
    EXPECT_EQ(files->getDataFromFile(path), bytes);
    EXPECT_TRUE(files->renameFile(path, root / "moved.bin"));
    EXPECT_FALSE(files->isFileExist(path));
    EXPECT_TRUE(files->removeFile(root / "moved.bin"));
    EXPECT_FALSE(files->writeStringToFile("x", root / "no/such/dir/file"));
}

TEST_F(FileUtilsTest, DefaultWritablePathIsPerUserAndMadeOnDemand) {
    TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    EXPECT_EQ(files->getWritablePath(), data / "tablehost/");
    EXPECT_TRUE(isDirectory(data / "tablehost"));

    TempDir home;
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(files->getWritablePath(), home / ".local/share/tablehost/");
    EXPECT_TRUE(isDirectory(home / ".local/share/tablehost"));
}

TEST_F(FileUtilsTest, SetWritablePathEndsInSlashAndEmptyRestoresTheDefault) {
    TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    files->setWritablePath(other / "w/x");
    EXPECT_EQ(files->getWritablePath(), other / "w/x/");
    EXPECT_TRUE(isDirectory(other / "w/x"));
    files->setWritablePath("");
    EXPECT_EQ(files->getWritablePath(), data / "tablehost/");
}
