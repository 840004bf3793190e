// Zip extraction on archives that Python's zipfile writes at test time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "TempDir.h"
#include "ZipTestArchive.h"
#include "services/ZipExtractor.h"

namespace fs = std::filesystem;
using ziptest::BytePatch;
using ziptest::writeZip;
using ziptest::ZipEntry;

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file. Where that
// difference matters, the tests also compare the listing from treeOf.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every path below root, relative, directories ending in "/".
std::set<std::string> treeOf(const std::string& root) {
    std::set<std::string> paths;
    std::error_code error;
    // With the error_code overloads a root that cannot be opened yields the end iterator instead
    // of an exception, so a missing folder gives an empty set. A failing increment ends the walk
    // early. Directory links are not followed.
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = fs::relative(it->path(), root).string();
        // is_directory() follows links, so without the second test a link to a folder would be
        // listed as if it were a real folder.
        paths.insert(it->is_directory() && !it->is_symlink() ? relative + "/" : relative);
    }
    return paths;
}

// Bytes that differ from block to block, so a repeated or swapped block shows up in a comparison.
// The term i * 7 alone repeats every 256 bytes; i / 251 shifts it. Byte 0 is 0, byte 256 is 1 and
// byte 8192 is 32.
std::string patterned(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}

// The archive lies beside the destination inside one temporary folder, so an entry that climbs one
// level out of out/ lands in _root, where treeOf(_root) reveals it. _dest keeps its trailing slash
// because the tests append entry names to it directly.
class ZipExtractorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running. With an empty path, _archive
        // and _dest would point at the root of the file system.
        ASSERT_FALSE(_tmp.path().empty());
        _root = _tmp.path();
        _archive = _root + "/archive.zip";
        _dest = _root + "/out/";
        fs::create_directory(_dest);
    }
    bool extract() { return ZipExtractor::uncompressDir(_archive, _dest); }

    TempDir _tmp{"th-zip"};
    std::string _root;
    std::string _archive;
    std::string _dest;
};

// Only a/b/ has a directory entry of its own. The folders x/ and deep/er/still/ are merely implied
// by file names, so the extractor has to make them. The fourth field, true, stores the entry
// without compression, which covers both ways of reading data.
TEST_F(ZipExtractorTest, NestedFoldersLargeEntriesAndDirectoryEntriesInArchiveOrder) {
    const std::string large = patterned(20000);
    ASSERT_TRUE(writeZip(_archive, {{"a/b/", "", "dir"},
                                    {"x/y.txt", large},
                                    {"x/stored.bin", patterned(8192 * 2), "file", true},
                                    {"top.txt", "top"},
                                    {"empty.txt", ""},
                                    {"deep/er/still/z.txt", "z"}}));
    ASSERT_TRUE(extract());
    // Comparing whole sets catches surplus paths as well as missing ones.
    EXPECT_EQ(treeOf(_dest), (std::set<std::string>{"a/", "a/b/", "x/", "x/y.txt", "x/stored.bin",
                                                    "top.txt", "empty.txt", "deep/", "deep/er/",
                                                    "deep/er/still/", "deep/er/still/z.txt"}));
    EXPECT_EQ(readFile(_dest + "x/y.txt"), large);
    EXPECT_EQ(readFile(_dest + "x/stored.bin"), patterned(8192 * 2));
    EXPECT_EQ(readFile(_dest + "top.txt"), "top");
    EXPECT_EQ(readFile(_dest + "empty.txt"), "");
}

TEST_F(ZipExtractorTest, ExistingFilesAreOverwrittenWhole) {
    fs::create_directories(_dest + "x");
    // The old file is far longer than either new text, so opening it without truncation would
    // leave a tail of 'o' bytes after "newer". Of two entries with the same name the later one
    // wins.
    std::ofstream(_dest + "x/y.txt") << std::string(30000, 'o');
    ASSERT_TRUE(writeZip(_archive, {{"x/y.txt", "new"}, {"x/y.txt", "newer"}}));
    ASSERT_TRUE(extract());
    EXPECT_EQ(readFile(_dest + "x/y.txt"), "newer");
}

TEST_F(ZipExtractorTest, UnsafeNamesAreSkippedAndTheRestIsWritten) {
    // Both slashes count as separators here, and a drive letter is refused with or without a slash
    // behind it. The name with an explicit length of 12 holds a zero byte after its two dots and
    // is judged as "..". In the last name the dots are only parts of longer components, so it is
    // kept.
    ASSERT_TRUE(writeZip(_archive, {{"../up.txt", "escape"},
                                    {"/tmp/th-zip-absolute-up.txt", "escape"},
                                    {"\\up.txt", "escape"},
                                    {"C:/up.txt", "escape"},
                                    {"c:up.txt", "escape"},
                                    {"a\\..\\b.txt", "escape"},
                                    {"sub/../../up.txt", "escape"},
                                    {"sub/..", "escape"},
                                    {"..\\up.txt", "escape"},
                                    {"..", "escape"},
                                    {std::string("..\0/safe.txt", 12), "escape"},
                                    {"ok.txt", "kept"},
                                    {"dots..name/..x/x..", "kept too"}}));
    // An unsafe name is passed over and does not make the call fail, unlike a name that is too
    // long or an entry that is damaged.
    ASSERT_TRUE(extract());
    // No sub/ appears, although two skipped names begin with it: a skipped entry leaves no parent
    // folder behind either.
    EXPECT_EQ(treeOf(_dest), (std::set<std::string>{"ok.txt", "dots..name/", "dots..name/..x/",
                                                    "dots..name/..x/x.."}));
    EXPECT_EQ(treeOf(_root),
              (std::set<std::string>{"archive.zip", "out/", "out/ok.txt", "out/dots..name/",
                                     "out/dots..name/..x/", "out/dots..name/..x/x.."}));
    // This target lies outside _root, where the listings above cannot see it.
    EXPECT_FALSE(fs::exists("/tmp/th-zip-absolute-up.txt"));
    EXPECT_EQ(readFile(_dest + "ok.txt"), "kept");
}

// The length of 22 is passed because a std::string built from the bare literal would already end
// at the zero byte, after 8 characters.
TEST_F(ZipExtractorTest, NamesAreCutAtTheirFirstZeroByteBeforeTheChecks) {
    // What follows the zero byte would climb out; the name written is the part before it.
    ASSERT_TRUE(writeZip(_archive, {{std::string("note.txt\0/../../up.txt", 22), "note"}}));
    ASSERT_TRUE(extract());
    EXPECT_EQ(treeOf(_root), (std::set<std::string>{"archive.zip", "out/", "out/note.txt"}));
    EXPECT_EQ(readFile(_dest + "note.txt"), "note");
}

TEST_F(ZipExtractorTest, NamesOf512BytesAreRefusedAndShorterOnesWritten) {
    // Path components stay below the file system's 255-byte limit.
    const std::string longest =
        std::string(200, 'd') + "/" + std::string(200, 'e') + "/" + std::string(109, 'f');
    // 200 + 1 + 200 + 1 + 109 = 511, the longest name that is accepted. The limit applies to the
    // name inside the archive, without the destination in front of it.
    ASSERT_EQ(longest.size(), 511u);
    ASSERT_TRUE(writeZip(_archive, {{longest, "fits"}}));
    ASSERT_TRUE(extract());
    EXPECT_EQ(readFile(_dest + longest), "fits");

    // Start from an empty folder, so that the listing below shows the second archive alone.
    fs::remove_all(_dest);
    fs::create_directory(_dest);
    const std::string tooLong = longest + "g";
    ASSERT_TRUE(writeZip(_archive, {{"first.txt", "1"}, {tooLong, "no"}, {"after.txt", "2"}}));
    // A name of 512 bytes ends the extraction: first.txt stays on disk and after.txt is never
    // reached.
    EXPECT_FALSE(extract());
    EXPECT_EQ(treeOf(_dest), (std::set<std::string>{"first.txt"}));
}

TEST_F(ZipExtractorTest, SymbolicLinkEntriesBecomePlainFiles) {
    // A zip archive keeps the target of a link as the data of its entry, and that text becomes the
    // content of the file.
    ASSERT_TRUE(writeZip(_archive, {{"link", "/etc/passwd", "symlink"}}));
    ASSERT_TRUE(extract());
    struct stat st;
    // lstat looks at the entry itself. stat would follow a link to /etc/passwd and report a
    // regular file there too.
    ASSERT_EQ(lstat((_dest + "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(_dest + "link"), "/etc/passwd");
}

TEST_F(ZipExtractorTest, DamagedEntriesGiveFalseAndKeepWhatWasWritten) {
    const std::string body = "DAMAGE-ME " + std::string(100, 'b');
    std::string damaged = body;
    // Changing one byte keeps the length, so the sizes recorded in the archive still fit and only
    // the checksum disagrees. The entry must be stored, as compression would hide the text that
    // the patch looks for.
    damaged[0] = 'X';
    // A stored entry whose bytes no longer match its CRC.
    ASSERT_TRUE(writeZip(
        _archive, {{"before.txt", "ok"}, {"bad.txt", body, "file", true}, {"after.txt", "never"}},
        {BytePatch{body, damaged}}));
    EXPECT_FALSE(extract());
    // The damaged file remains with its wrong bytes, and the entry after it is not extracted.
    EXPECT_EQ(treeOf(_dest), (std::set<std::string>{"before.txt", "bad.txt"}));
    EXPECT_EQ(readFile(_dest + "before.txt"), "ok");
    EXPECT_EQ(readFile(_dest + "bad.txt"), damaged);

    // A deflated entry with a garbled stream: inflating or the CRC check fails.
    const std::string text = patterned(5000);
    ASSERT_TRUE(writeZip(_archive, {{"deflated.bin", text}}));
    std::string bytes = readFile(_archive);
    // A local file header in a zip archive has 30 fixed bytes followed by the name, here 12 bytes,
    // which puts the data at offset 42. The loop then alters bytes 47 to 81 and leaves the header
    // intact.
    const size_t dataStart = 30 + std::string("deflated.bin").size();
    for (size_t i = dataStart + 5; i < dataStart + 40; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // extract() opens the archive.
    std::ofstream(_archive, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_FALSE(extract());
}

// minizip checks the CRC only once every declared byte was read: an entry that ends early has
// to be caught by its size.
TEST_F(ZipExtractorTest, EntriesEndingBeforeTheirDeclaredSizeGiveFalseAndKeepWhatWasWritten) {
    struct Case {
        const char* name;
        ZipEntry shortEntry;
    } cases[] = {
        // The deflate stream ends after 4 bytes; 5000 are declared, with their CRC.
        {"deflated", {"short.bin", "abcd", "file", false, patterned(5000)}},
        // 1000 bytes stored, 6000 declared.
        {"stored", {"short.bin", patterned(1000), "file", true, patterned(6000)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(_dest);
        fs::create_directory(_dest);
        ASSERT_TRUE(writeZip(_archive, {{"before.txt", "ok"},
                                        {"dir/stored.txt", "stored ok", "file", true},
                                        c.shortEntry,
                                        {"after.txt", "never"}}));
        EXPECT_FALSE(extract());
        EXPECT_EQ(treeOf(_dest),
                  (std::set<std::string>{"before.txt", "dir/", "dir/stored.txt", "short.bin"}));
        EXPECT_EQ(readFile(_dest + "before.txt"), "ok");
        EXPECT_EQ(readFile(_dest + "dir/stored.txt"), "stored ok");
        EXPECT_EQ(readFile(_dest + "short.bin"), c.shortEntry.data);  // as far as it went
    }
}

// The same path is first absent, then 4096 bytes of no archive, then cut to zero length. None of
// these may leave anything in the destination.
TEST_F(ZipExtractorTest, ArchivesThatCannotBeReadGiveFalse) {
    EXPECT_FALSE(extract()) << "missing";
    std::ofstream(_archive) << std::string(4096, 'g');
    EXPECT_FALSE(extract()) << "garbage";
    std::ofstream(_archive, std::ios::trunc);
    EXPECT_FALSE(extract()) << "empty file";
    EXPECT_TRUE(treeOf(_dest).empty());
}

TEST_F(ZipExtractorTest, AnArchiveWithoutEntriesGivesTrueAndCreatesNothing) {
    ASSERT_TRUE(writeZip(_archive, {}));
    EXPECT_TRUE(extract());
    EXPECT_TRUE(treeOf(_dest).empty());
    // With nothing to write, even a destination that does not exist counts as success, and it is
    // not created.
    EXPECT_TRUE(ZipExtractor::uncompressDir(_archive, _root + "/never/"));
    EXPECT_FALSE(fs::exists(_root + "/never/"));
}

TEST_F(ZipExtractorTest, FilesThatCannotBeWrittenGiveFalse) {
    // The destination is not made for entries at its top.
    ASSERT_TRUE(writeZip(_archive, {{"y.txt", "z"}}));
    EXPECT_FALSE(ZipExtractor::uncompressDir(_archive, _root + "/missing/"));
    // Folders of entries are made below it, and with them the destination.
    ASSERT_TRUE(writeZip(_archive, {{"x/y.txt", "z"}}));
    EXPECT_TRUE(ZipExtractor::uncompressDir(_archive, _root + "/made/"));
    EXPECT_EQ(readFile(_root + "/made/x/y.txt"), "z");
    // A destination below a plain file cannot be created.
    std::ofstream(_root + "/plain") << "p";
    // The archive still holds x/y.txt, so folders would have to be made below a regular file.
    EXPECT_FALSE(ZipExtractor::uncompressDir(_archive, _root + "/plain/sub/"));

    // A device that refuses every write: the failure is no longer reported as success.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "/dev/full is not writable here";
    }
    ASSERT_TRUE(writeZip(_archive, {{"full", patterned(20000)}}));
    // The entry is called "full", so extracting into /dev/ opens the device itself. Opening works
    // and the failure comes from writing the data.
    EXPECT_FALSE(ZipExtractor::uncompressDir(_archive, "/dev/"));
}

struct NameCase {
    const char* name;
    bool unsafe;
};

TEST(ZipEntryNameTest, AbsoluteNamesAndDotDotComponentsAreUnsafe) {
    // Only a whole component of two dots is unsafe, so "..a" and "a/.../b" pass while "a/..\\b"
    // fails, since both slashes split it. A colon counts after a letter but not after a digit, as
    // "1:/a" shows. The empty name is not unsafe.
    const NameCase cases[] = {
        {"a.txt", false}, {"a/b/c.txt", false}, {"a/b/", false}, {"..a", false},
        {"a..", false},   {"a/.../b", false},   {"./a", false},  {"1:/a", false},
        {"", false},      {"..", true},         {"../a", true},  {"a/..", true},
        {"a/../b", true}, {"a\\..\\b", true},   {"..\\a", true}, {"a/..\\b", true},
        {"/a", true},     {"\\a", true},        {"C:/a", true},  {"z:", true},
        {"C:a", true},    {"a//../b", true},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(ZipExtractor::isUnsafeEntryName(c.name), c.unsafe) << c.name;
    }
}

}  // namespace
