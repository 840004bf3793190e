/*
 * Checks how file names are resolved against an ordered list of search paths, and how files and
 * directories are read, written and removed. A fixture replaces the FileUtils singleton for each
 * test and roots it in a temporary directory, so search paths and a chosen writable path do not
 * carry over. A second temporary directory serves as a place outside the root. Results are
 * compared as full paths, or through stat where the file system itself has to confirm them.
 */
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
        // An instance left by other code could hold search paths that change the results, so a
        // fresh one is made before the root is set.
        FileUtils::destroyInstance();
        _files = FileUtils::getInstance();
        _files->setPopupNotify(false);
        _files->setDefaultResourceRootPath(_root.path());
    }
    void TearDown() override { FileUtils::destroyInstance(); }

    TempDir _root;
    TempDir _other;
    FileUtils* _files = nullptr;
};

// Asks the system directly, so that FileUtils is not checked by its own answers. A missing path
// gives false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

TEST_F(FileUtilsTest, AppendedSearchPathsFollowTheRootAndFrontOnesPrecedeIt) {
    _files->addSearchPath("src");
    _files->addSearchPath(_other.path());
    _files->addSearchPath("src");  // not twice
    // Entries are stored with a closing slash, and relative ones are completed with the root:
    // "src" is listed as the root followed by src/.
    EXPECT_EQ(_files->getSearchPaths(),
              (std::vector<std::string>{_root.path() + "/", _root / "src/", _other.path() + "/"}));
    _files->addSearchPath("first", true);
    EXPECT_EQ(_files->getSearchPaths(),
              (std::vector<std::string>{_root / "first/", _root.path() + "/", _root / "src/",
                                        _other.path() + "/"}));
}

TEST_F(FileUtilsTest, ChangingTheRootKeepsItsPlaceAndMovesTheRelativeSearchPaths) {
    _files->addSearchPath("front", true);
    _files->addSearchPath("src");
    _files->setDefaultResourceRootPath(_other.path());
    // Entries given as relative paths follow the new root, while the root's own entry stays
    // between the front and the appended one.
    EXPECT_EQ(_files->getSearchPaths(),
              (std::vector<std::string>{_other / "front/", _other.path() + "/", _other / "src/"}));
}

// A list that leaves the root out gets it at the end, and a path added later goes behind it. A
// list that names the root keeps it where it stands.
TEST_F(FileUtilsTest, SetSearchPathsPutsTheRootAfterThemUnlessItIsNamed) {
    _files->setSearchPaths({"src", _other.path()});
    EXPECT_EQ(_files->getSearchPaths(),
              (std::vector<std::string>{_root / "src/", _other.path() + "/", _root.path() + "/"}));
    _files->addSearchPath("res");
    EXPECT_EQ(_files->getSearchPaths().back(), _root / "res/");
    _files->setSearchPaths({_other.path(), _root.path(), "src"});
    EXPECT_EQ(_files->getSearchPaths(),
              (std::vector<std::string>{_other.path() + "/", _root.path() + "/", _root / "src/"}));
}

TEST_F(FileUtilsTest, LooksUpInSearchPathOrder) {
    _root.write("src/main.lua", "from src");
    _other.write("main.lua", "from other");
    _other.write("only_other.lua", "only in other");
    _root.write("main.lua", "from root");
    _files->addSearchPath(_other.path());
    // Both directories hold a main.lua; the root is earlier in the list and wins.
    EXPECT_EQ(_files->fullPathForFilename("main.lua"), _root / "main.lua");
    EXPECT_EQ(_files->getStringFromFile("only_other.lua"), "only in other");
    // The same name has just been found in the root, so the new front path must take effect over
    // that earlier result.
    _files->addSearchPath("src", true);
    EXPECT_EQ(_files->getStringFromFile("main.lua"), "from src");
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

// Combines the fixture with the table below, so each case starts from a fresh instance and root.
class FileUtilsLookupTest : public FileUtilsTest,
                            public ::testing::WithParamInterface<LookupCase> {};

TEST_P(FileUtilsLookupTest, FindsTheFileOrNothing) {
    _root.write("src/app/multi_process/WindowsCloseCallback.lua", "x");
    _root.write("config.json", "{}");
    _root.write("dir/inner.txt", "x");
    const LookupCase& param = GetParam();
    // An empty entry must stay an empty string; joined to the root it would name the root
    // directory instead of "not found".
    std::string expected = *param.expectedRelative ? _root / param.expectedRelative : std::string();
    EXPECT_EQ(_files->fullPathForFilename(param.requested), expected);
    EXPECT_EQ(_files->isFileExist(param.requested), !expected.empty());
}

// Names with one or more leading slashes are still searched below the root: "//config.json" finds
// config.json there. A lone slash and "dir" name existing directories, yet count as not found,
// since just files qualify.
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
    // This directory is not among the search paths, so the file can be found through its absolute
    // path alone.
    std::string outside = _other.write("abs.txt", "abs");
    EXPECT_EQ(_files->fullPathForFilename(outside), outside);
    EXPECT_EQ(_files->getStringFromFile(outside), "abs");
}

TEST_F(FileUtilsTest, DataKeepsZeroBytes) {
    // The length of 6 is needed because the literal would otherwise end at its first zero byte.
    std::string bytes("a\0b\0\0c", 6);
    _root.write("bin.dat", bytes);
    EXPECT_EQ(_files->getDataFromFile("bin.dat"), bytes);
    EXPECT_EQ(_files->getStringFromFile("bin.dat"), bytes);
    EXPECT_EQ(_files->getFileSize("bin.dat"), 6);
    EXPECT_EQ(_files->getDataFromFile("none.dat"), "");
    // A missing file reads as empty data, so the size of -1 is what tells it apart from an empty
    // file.
    EXPECT_EQ(_files->getFileSize("none.dat"), -1);
}

TEST_F(FileUtilsTest, CreateDirectoryMakesTheParentsToo) {
    std::string deep = _root / "a/b/c";
    EXPECT_TRUE(_files->createDirectory(deep));
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_TRUE(_files->createDirectory(deep));  // already there
    EXPECT_TRUE(_files->isDirectoryExist(deep));
    // A relative directory is looked up through the search paths, here below the root.
    EXPECT_TRUE(_files->isDirectoryExist("a/b"));
    _root.write("file", "x");
    // A plain file stands where a parent directory would have to be, so the call fails.
    EXPECT_FALSE(_files->createDirectory(_root / "file/sub"));
    // The directory still holds b/c, so the removal has to take the contents along.
    EXPECT_TRUE(_files->removeDirectory(_root / "a"));
    EXPECT_FALSE(isDirectory(_root / "a"));
}

TEST_F(FileUtilsTest, WriteRenameAndRemoveFiles) {
    std::string path = _root / "out.bin";
    std::string bytes("x\0y", 3);
    EXPECT_TRUE(_files->writeDataToFile(bytes, path));
    EXPECT_EQ(_files->getDataFromFile(path), bytes);
    EXPECT_TRUE(_files->renameFile(path, _root / "moved.bin"));
    EXPECT_FALSE(_files->isFileExist(path));
    EXPECT_TRUE(_files->removeFile(_root / "moved.bin"));
    // Writing does not make missing parent directories; createDirectory has to come first.
    EXPECT_FALSE(_files->writeStringToFile("x", _root / "no/such/dir/file"));
}

TEST_F(FileUtilsTest, DefaultWritablePathIsPerUserAndMadeOnDemand) {
    TempDir data;
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    EXPECT_EQ(_files->getWritablePath(), data / "tablehost/");
    EXPECT_TRUE(isDirectory(data / "tablehost"));

    TempDir home;
    // XDG_DATA_HOME goes before HOME, so it must be unset for the fallback to show. The same
    // instance is asked again, so the default has to follow the changed environment.
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(_files->getWritablePath(), home / ".local/share/tablehost/");
    EXPECT_TRUE(isDirectory(home / ".local/share/tablehost"));
}

TEST_F(FileUtilsTest, SetWritablePathEndsInSlashAndEmptyRestoresTheDefault) {
    TempDir data;
    // Set before the first query, so that the restored default lies in a temporary directory and
    // not in the user's own data.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    // Neither w nor w/x exists yet; by the time the path has been set and read back, both have
    // been made.
    _files->setWritablePath(_other / "w/x");
    EXPECT_EQ(_files->getWritablePath(), _other / "w/x/");
    EXPECT_TRUE(isDirectory(_other / "w/x"));
    _files->setWritablePath("");
    EXPECT_EQ(_files->getWritablePath(), data / "tablehost/");
}
