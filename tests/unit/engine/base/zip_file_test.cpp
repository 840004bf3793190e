/*
 * Tests reading zip archives from a file and from memory. The archives are written with minizip's
 * own writer, so the reader is checked against known entries, including a directory, bytes with an
 * embedded zero and a larger binary block. Both ways of opening go through one shared set of
 * checks. Further tests feed in empty, cut-off and damaged input and expect a null reader or a
 * failed read.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "TempDir.h"
#include "base/ZipFile.h"

using cocos2d::ZipFile;

namespace {

// Writes a zip archive with the entries (name, bytes) in that order, deflated.
void writeZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    // Creates a new archive. The ASSERT macros need a function returning void, and a failure
    // leaves only this function, not the calling test.
    zipFile zip = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_fileinfo info = {};
        ASSERT_EQ(zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, Z_DEFAULT_COMPRESSION),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string bigEntry() {
    std::string bytes(20000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Gives 3, 10, 17 and so on, and the cast keeps the low byte: i = 36 gives 255, and i = 37
        // gives 262, which becomes 6. The pattern is fixed, so the expected content can simply be
        // built again for comparison.
        bytes[i] = static_cast<char>(i * 7 + 3);
    }
    return bytes;
}

class ZipFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        _path = _dir / "chunks.zip";
        // "src/" is a directory entry without data. The explicit length 3 keeps the zero byte, at
        // which a plain literal would be cut off.
        writeZip(_path, {{"main.lua", "return 1"},
                         {"src/", ""},
                         {"src/app/x.lua", std::string("a\0b", 3)},
                         {"big.bin", bigEntry()}});
    }

    TempDir _dir;
    std::string _path;
};

void expectArchiveContents(ZipFile& zip) {
    // Names come back in archive order, with the directory entry listed like the others.
    EXPECT_EQ(zip.getEntryNames(),
              (std::vector<std::string>{"main.lua", "src/", "src/app/x.lua", "big.bin"}));
    std::string data;
    ASSERT_TRUE(zip.getFileData("src/app/x.lua", &data));
    EXPECT_EQ(data, std::string("a\0b", 3));
    // The same string is reused for each read, so a read must replace the old content and not
    // append to it.
    ASSERT_TRUE(zip.getFileData("big.bin", &data));
    EXPECT_EQ(data, bigEntry());
    ASSERT_TRUE(zip.getFileData("main.lua", &data));  // going back to an earlier entry
    EXPECT_EQ(data, "return 1");
    EXPECT_EQ(zip.getFileSize("big.bin"), 20000);
    EXPECT_FALSE(zip.fileExists("missing"));
    EXPECT_FALSE(zip.getFileData("missing", &data));
}

}  // namespace

TEST_F(ZipFileTest, ReadsEntriesFromAFile) {
    auto zip = ZipFile::createFromFile(_path);
    ASSERT_NE(zip, nullptr);
    expectArchiveContents(*zip);
}

TEST_F(ZipFileTest, ReadsEntriesFromMemory) {
    std::string bytes = readAll(_path);
    auto zip = ZipFile::createWithBuffer(bytes.data(), bytes.size());
    bytes.assign(bytes.size(), 'x');  // the reader keeps its own copy
    // The caller's buffer has been overwritten by now, so the checks below pass only if nothing is
    // read from it.
    ASSERT_NE(zip, nullptr);
    expectArchiveContents(*zip);
}

TEST_F(ZipFileTest, EmptyArchiveHasNoEntries) {
    std::string empty = _dir / "empty.zip";
    writeZip(empty, {});
    EXPECT_TRUE(ZipFile::isEmptyArchiveFile(empty));
    EXPECT_FALSE(ZipFile::isEmptyArchiveFile(_path));
    auto zip = ZipFile::createFromFile(empty);
    ASSERT_NE(zip, nullptr);
    EXPECT_TRUE(zip->getEntryNames().empty());
    std::string data;
    EXPECT_FALSE(zip->getFileData("x", &data));
    std::string bytes = readAll(empty);
    // An archive without entries is still valid, so a reader is returned, in contrast to damaged
    // input.
    EXPECT_NE(ZipFile::createWithBuffer(bytes.data(), bytes.size()), nullptr);
    // An empty archive is just the end record, and byte 8 lies in its entry count. The count now
    // disagrees with the missing directory, and opening must fail.
    bytes[8] = 1;  // claims an entry it does not have
    EXPECT_EQ(ZipFile::createWithBuffer(bytes.data(), bytes.size()), nullptr);
}

TEST_F(ZipFileTest, RefusesWhatIsNoArchive) {
    EXPECT_EQ(ZipFile::createFromFile(_dir / "missing.zip"), nullptr);
    std::string garbage = _dir.write("garbage.zip", "this is not a zip archive at all");
    EXPECT_EQ(ZipFile::createFromFile(garbage), nullptr);
    std::string bytes = readAll(_path);
    // The directory of a zip archive stands at its end, so the first half alone cannot be opened.
    EXPECT_EQ(ZipFile::createWithBuffer(bytes.data(), bytes.size() / 2), nullptr);
    EXPECT_EQ(ZipFile::createWithBuffer("", 0), nullptr);
}

TEST_F(ZipFileTest, CorruptedEntryDataIsAnError) {
    std::string bytes = readAll(_path);
    // Flip bytes inside the stored data of big.bin (after its local header).
    size_t at = bytes.find("big.bin");
    ASSERT_NE(at, std::string::npos);
    // The compressed data starts shortly after the name, so an offset of 100 to 199 falls inside
    // it. XOR with a non-zero value changes every byte it touches.
    for (size_t i = at + 100; i < at + 200; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
    }
    auto zip = ZipFile::createWithBuffer(bytes.data(), bytes.size());
    // The directory is intact, so opening succeeds; the damage shows only when that entry is read,
    // and other entries stay readable.
    ASSERT_NE(zip, nullptr);
    std::string data;
    EXPECT_FALSE(zip->getFileData("big.bin", &data));
    EXPECT_TRUE(zip->getFileData("main.lua", &data));
}

TEST_F(ZipFileTest, MinizipIsOfferedInTheEngineNamespace) {
    cocos2d::unzFile zip = cocos2d::unzOpen(_path.c_str());
    ASSERT_NE(zip, nullptr);
    cocos2d::unz_global_info info;
    EXPECT_EQ(cocos2d::unzGetGlobalInfo(zip, &info), UNZ_OK);
    // The directory entry "src/" counts too, which makes four.
    EXPECT_EQ(info.number_entry, 4u);
    cocos2d::unzClose(zip);
}
