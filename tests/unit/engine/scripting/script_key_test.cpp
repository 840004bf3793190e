// Encrypted scripts: XXTEA framing, setScriptKey with files, require and zip archives, and the
// script-encrypt tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ScriptTestSupport.h"
#include "scripting/LuaBinding.h"
#include "scripting/LuaLoadChunksFromZIP.h"
#include "scripting/Xxtea.h"

using cocos2d::xxtea::decrypt;
using cocos2d::xxtea::encrypt;
using scripttest::luaEval;

namespace {

// Ten bytes, the length that the tool tests below require of a key; the literal 10 in the calls
// must change with it.
const std::string kKey = "0123456789";
const std::string kSign = "quendal";

// Only borrows the string's memory, so the string must outlive the use of the pointer.
const unsigned char* bytesOf(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The signature stays readable in front and only the source is encrypted. "return 22" has 9 bytes,
// which encrypt to 16, so the signed script has 7 + 16 = 23.
std::string signedScript(const std::string& source, const std::string& key = kKey) {
    return kSign + encrypt(source.data(), source.size(), bytesOf(key), key.size());
}

TEST(Xxtea, RoundTripsEveryLengthWithTheLengthWordFraming) {
    // Lengths on and beside the four-byte word boundaries, the empty text included.
    for (size_t length : {0u, 1u, 3u, 4u, 5u, 8u, 9u, 100u, 1027u}) {
        std::string plain;
        for (size_t i = 0; i < length; ++i) {
            // As 37 is odd, the pattern takes all 256 byte values before it repeats. It starts
            // with a zero byte, so the text of length 1 is a lone zero that only the length word
            // tells from padding.
            plain += static_cast<char>(i * 37 % 256);  // zero bytes included
        }
        const std::string cipher = encrypt(plain.data(), plain.size(), bytesOf(kKey), 10);
        // The text is rounded up to whole words and one word is added for its length: 5 bytes give
        // (8 / 4 + 1) * 4 = 12, and none give 4.
        EXPECT_EQ(((length + 3) / 4 + 1) * 4, cipher.size());
        std::string back;
        ASSERT_TRUE(decrypt(cipher.data(), cipher.size(), bytesOf(kKey), 10, &back)) << length;
        EXPECT_EQ(plain, back);
    }
}

TEST(Xxtea, TheKeyIsZeroPaddedOrCutToSixteenBytes) {
    const std::string plain = "return 'padded'";
    // 10 key bytes and 6 zeros make the 16 that the cipher uses.
    const std::string padded = kKey + std::string(6, '\0');
    EXPECT_EQ(encrypt(plain.data(), plain.size(), bytesOf(kKey), 10),
              encrypt(plain.data(), plain.size(), bytesOf(padded), 16));
    // 21 bytes, of which the last five must make no difference.
    const std::string longKey = "0123456789abcdefEXTRA";
    EXPECT_EQ(encrypt(plain.data(), plain.size(), bytesOf(longKey), 16),
              encrypt(plain.data(), plain.size(), bytesOf(longKey), longKey.size()));
}

TEST(Xxtea, RefusesDamagedDataAndTheWrongKey) {
    const std::string plain = "some script text that is long enough";
    const std::string cipher = encrypt(plain.data(), plain.size(), bytesOf(kKey), 10);
    // Filled beforehand so that the check below shows a refused call emptying it, not merely
    // leaving it empty.
    std::string out = "untouched";
    // The 36 bytes of text encrypt to 40; 39 is no longer a whole number of words.
    EXPECT_FALSE(decrypt(cipher.data(), cipher.size() - 1, bytesOf(kKey), 10, &out));
    EXPECT_TRUE(out.empty());
    // Even an empty text encrypts to four bytes, so no input at all cannot be valid.
    EXPECT_FALSE(decrypt(cipher.data(), 0, bytesOf(kKey), 10, &out));
    // The temporary key string lives until the whole call expression ends, so its pointer holds
    // for the call.
    EXPECT_FALSE(
        decrypt(cipher.data(), cipher.size(), bytesOf(std::string("9876543210")), 10, &out));
}

class ScriptKeyTest : public scripttest::ScriptFixture {
protected:
    // Not part of the set-up, so that a test can also run scripts before a key is set. 10 and 7
    // are the lengths of kKey and kSign.
    void setKey() { _stack->setScriptKey(bytesOf(kKey), 10, bytesOf(kSign), 7); }
    // A zip archive in the private directory with the entries given.
    void writeZip(const std::string& name,
                  const std::vector<std::pair<std::string, std::string>>& entries) {
        // The assertions in this helper return from the helper only, so a failure is recorded but
        // the calling test goes on.
        zipFile zip = zipOpen((_dir / name).c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(nullptr, zip);
        for (const auto& entry : entries) {
            ASSERT_EQ(ZIP_OK,
                      zipOpenNewFileInZip(zip, entry.first.c_str(), nullptr, nullptr, 0, nullptr, 0,
                                          nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION));
            ASSERT_EQ(ZIP_OK, zipWriteInFileInZip(zip, entry.second.data(),
                                                  static_cast<unsigned>(entry.second.size())));
            ASSERT_EQ(ZIP_OK, zipCloseFileInZip(zip));
        }
        ASSERT_EQ(ZIP_OK, zipClose(zip, nullptr));
    }
    std::string fileBytes(const std::string& name) {
        return cocos2d::FileUtils::getInstance()->getDataFromFile(_dir / name);
    }
};

// Once a key is set, the signature decides for each file: unsigned scripts still run as they are,
// and a UTF-8 byte order mark is skipped.
TEST_F(ScriptKeyTest, EncryptedAndPlainScriptsBothRunAfterSetScriptKey) {
    _dir.write("plain.lua", "return 11");
    _dir.write("secret.lua", signedScript("return 22"));
    _dir.write("bom.lua", "\xEF\xBB\xBFreturn 33");
    setKey();
    EXPECT_EQ(11, _stack->runScriptFile("plain.lua"));
    EXPECT_EQ(22, _stack->runScriptFile("secret.lua"));
    EXPECT_EQ(33, _stack->runScriptFile("bom.lua"));
    EXPECT_EQ(22, _stack->runScriptFile("/secret.lua"));  // a leading "/" uses the search paths
    EXPECT_EQ(0, lua_gettop(_state));
}

TEST_F(ScriptKeyTest, WithoutTheKeyOrWithAnotherKeyASignedScriptGivesZero) {
    _dir.write("secret.lua", signedScript("return 22"));
    // Captured only to keep messages out of the test's output; the text is not checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, _stack->runScriptFile("secret.lua"));
    const std::string other = "another-key";
    // The signature matches here and only the key differs, so the script is recognised as signed
    // but cannot be decrypted.
    _stack->setScriptKey(bytesOf(other), static_cast<int>(other.size()), bytesOf(kSign), 7);
    EXPECT_EQ(0, _stack->runScriptFile("secret.lua"));
    EXPECT_EQ(0, _stack->runScriptFile("missing.lua"));
    testing::internal::GetCapturedStderr();
    // Failed runs must leave nothing on the Lua stack either.
    EXPECT_EQ(0, lua_gettop(_state));
}

// The two files return different numbers, so the result tells which one ran: the .luac wins even
// when the .lua is asked for by name.
TEST_F(ScriptKeyTest, LuacIsPreferredToLua) {
    _dir.write("game/main.lua", "return 1");
    _dir.write("game/main.luac", signedScript("return 2"));
    setKey();
    EXPECT_EQ(2, _stack->runScriptFile("game/main.lua"));
    EXPECT_EQ(2, _stack->runScriptFile("game/main"));
}

TEST_F(ScriptKeyTest, LoadChunkDecryptsSignedBytes) {
    setKey();
    const std::string chunk = signedScript("return 'from a chunk'");
    // The size is passed along because encrypted bytes may contain zeros. Loading leaves the
    // compiled function on the stack, and the lua_pcall below runs it.
    ASSERT_EQ(0, _stack->loadChunk(chunk.data(), static_cast<int>(chunk.size()), "chunk"));
    ASSERT_EQ(0, lua_pcall(_state, 0, 1, 0));
    EXPECT_STREQ("from a chunk", lua_tostring(_state, -1));
}

TEST_F(ScriptKeyTest, RequireGoesThroughTheSearchPathsAndDecrypts) {
    _dir.write("mods/util.luac", signedScript("return { value = 'secret module' }"));
    _dir.write("mods/plain.lua", "return { value = 'plain module' }");
    setKey();
    // Dots in the module name become slashes, so 'mods.util' finds mods/util.luac.
    EXPECT_EQ("secret module plain module", luaEval(_state,
                                                    "return require('mods.util').value .. ' ' .. "
                                                    "require('mods.plain').value"));
    // pcall's second result is the error message; it must name the path tried, with the dot
    // already turned into a slash.
    EXPECT_NE(std::string::npos,
              luaEval(_state, "return select(2, pcall(require, 'mods.none'))").find("mods/none"));
}

TEST_F(ScriptKeyTest, RequireAlsoLooksInAddedLuaPaths) {
    // A second folder outside the fixture's own, so that the module can be found only through the
    // added path.
    TempDir extra;
    extra.write("lib/extra.lua", signedScript("return 'from an added path'"));
    setKey();
    _stack->addSearchPath((extra / "lib").c_str());
    EXPECT_EQ("from an added path", luaEval(_state, "return require('extra')"));
}

TEST_F(ScriptKeyTest, RequireReportsAScriptThatDoesNotLoad) {
    _dir.write("broken.lua", "return (((");
    // The file is found but does not compile, and the message must say so instead of reporting a
    // missing module.
    EXPECT_NE(
        std::string::npos,
        luaEval(_state, "return select(2, pcall(require, 'broken'))").find("error loading module"));
}

TEST_F(ScriptKeyTest, ZipChunksGoIntoPackagePreloadDecryptedWhenSigned) {
    // A folder entry, a plain chunk, a signed one and one that does not compile. None of them
    // exists as a file in the private directory, so require can take them only from
    // package.preload.
    writeZip("chunks.zip", {{"zipped/", ""},
                            {"zipped/plain.lua", "return 'plain chunk'"},
                            {"zipped/secret.luac", signedScript("return 'secret chunk'")},
                            {"broken.lua", "return ((("}});
    setKey();
    EXPECT_EQ(1, registerLuaLoadChunksFromZIP(_state));
    testing::internal::CaptureStderr();
    EXPECT_EQ("true", luaEval(_state, "return cc.LuaLoadChunksFromZIP('chunks.zip')"));
    testing::internal::GetCapturedStderr();
    // "zipped/secret.luac" is registered as 'zipped.secret', without its extension. The broken
    // chunk is left out, yet the call above still returned true for the archive.
    EXPECT_EQ("plain chunk secret chunk nil",
              luaEval(_state,
                      "return require('zipped.plain') .. ' ' .. require('zipped.secret') .. "
                      "' ' .. tostring(package.preload['broken'])"));
}

TEST_F(ScriptKeyTest, ASignedArchiveIsDecryptedWhole) {
    writeZip("inner.zip", {{"whole.lua", "return 'inside a signed zip'"}});
    const std::string archive = fileBytes("inner.zip");
    // Here the bytes of the whole archive are encrypted behind the signature, while the script
    // inside it is plain.
    _dir.write("signed.zip", kSign + encrypt(archive.data(), archive.size(), bytesOf(kKey), 10));
    setKey();
    EXPECT_EQ(1, registerLuaLoadChunksFromZIP(_state));
    testing::internal::CaptureStderr();
    EXPECT_EQ("true", luaEval(_state, "return cc.LuaLoadChunksFromZIP('signed.zip')"));
    EXPECT_EQ("false", luaEval(_state, "return cc.LuaLoadChunksFromZIP('missing.zip')"));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ("inside a signed zip", luaEval(_state, "return require('whole')"));
    // A missing archive gives false, but a call without an argument raises a Lua error.
    EXPECT_NE("", scripttest::luaError(_state, "cc.LuaLoadChunksFromZIP()"));
}

// The tool, run as a process.
int runTool(const std::string& arguments, const std::string& environment = "") {
    // The environment text stands before the tool's path, so it can be an assignment or an "env
    // -u" command. The shell splits the arguments at spaces, as nothing is quoted.
    const std::string command =
        environment + " " SCRIPT_ENCRYPT_PATH " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // -1 stands for a tool that did not exit by itself, which no expected status can match.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ScriptKeyTest, TheEncryptToolMakesScriptsTheHostRuns) {
    TempDir source;
    source.write("a.lua", "return 5");
    source.write("sub/b.lua", "return 6");
    source.write("data.txt", "not a script");
    // The newline at the end of a key file is not part of the key: these 11 bytes are accepted as
    // a ten-byte key.
    _dir.write("key", kKey + "\n");
    // Given a folder, the tool repeats its tree in the output: scripts are signed and encrypted,
    // also in subfolders, and other files are copied unchanged.
    EXPECT_EQ(0, runTool("--key-file " + (_dir / "key") + " --sign " + kSign + " " + source.path() +
                         " " + (_dir / "out")));
    EXPECT_EQ(0, fileBytes("out/a.lua").compare(0, kSign.size(), kSign));
    EXPECT_EQ("not a script", fileBytes("out/data.txt"));

    // The same with a single file and the key taken from the environment. The result is run below
    // as single.lua, which finds single.luac because that extension is preferred.
    EXPECT_EQ(0, runTool("--sign " + kSign + " --luac " + (source / "a.lua") + " " +
                             (_dir / "single.luac"),
                         "TABLEHOST_SCRIPT_KEY=" + kKey));
    setKey();
    EXPECT_EQ(5, _stack->runScriptFile("out/a.lua"));
    EXPECT_EQ(6, _stack->runScriptFile("out/sub/b.lua"));
    EXPECT_EQ(5, _stack->runScriptFile("single.lua"));
}

TEST_F(ScriptKeyTest, TheEncryptToolRefusesToRunWithoutAKey) {
    _dir.write("a.lua", "return 5");
    // "env -u" removes the variable, so a key set in the tester's own environment cannot slip in.
    EXPECT_EQ(2, runTool("--sign " + kSign + " " + (_dir / "a.lua") + " " + (_dir / "b.lua"),
                         "env -u TABLEHOST_SCRIPT_KEY"));
    EXPECT_EQ(2, runTool((_dir / "a.lua") + " " + (_dir / "b.lua")));
}

// The tool's exit status and what it writes to its standard error.
std::pair<int, std::string> toolAnswer(const std::string& arguments,
                                       const std::string& environment) {
    // The order of the redirections matters: standard error is first pointed at the pipe, then
    // standard output is dropped. The other way round both would be dropped.
    const std::string command =
        environment + " " SCRIPT_ENCRYPT_PATH " " + arguments + " 2>&1 >/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    std::string said;
    char chunk[256];
    // Reads to the end of the output before pclose(), so the tool is never cut off while writing.
    // If popen() failed, the loop does not run and the status becomes -1.
    for (size_t got; pipe != nullptr && (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
        said.append(chunk, got);
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, said};
}

TEST_F(ScriptKeyTest, TheEncryptToolSaysWhyAKeyCannotBeUsedAndWritesNothing) {
    _dir.write("a.lua", "return 5");
    _dir.write("empty", "\n");
    // Nine digits and a newline make a file of ten bytes, so a tool that counted the newline would
    // wrongly accept it.
    _dir.write("nine", "012345678\n");
    _dir.write("eleven", "0123456789a");
    const std::string noEnvironment = "env -u TABLEHOST_SCRIPT_KEY";
    struct Case {
        std::string keyFile;  // empty: the key comes from the environment
        std::string environment;
        std::string message;
    };
    // Each case is a key the tool must refuse: unreadable, empty, too short, too long or not
    // given. An empty variable counts as no key, just like an unset one.
    const std::vector<Case> cases = {
        {_dir / "absent", noEnvironment,
         "cannot read the key file " + (_dir / "absent") + ": No such file or directory"},
        {_dir.path(), noEnvironment,
         "cannot read the key file " + _dir.path() + ": Is a directory"},
        {_dir / "empty", noEnvironment, "the key file " + (_dir / "empty") + " is empty"},
        {_dir / "nine", noEnvironment, "the key is 9 bytes; the host's script key is 10 bytes"},
        {_dir / "eleven", noEnvironment, "the key is 11 bytes; the host's script key is 10 bytes"},
        {"", "TABLEHOST_SCRIPT_KEY=0123456789a",
         "the key is 11 bytes; the host's script key is 10 bytes"},
        {"", "TABLEHOST_SCRIPT_KEY=", "no key (give --key-file or TABLEHOST_SCRIPT_KEY)"},
        {"", noEnvironment, "no key (give --key-file or TABLEHOST_SCRIPT_KEY)"},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, since the cases share the checks below.
        SCOPED_TRACE(c.keyFile + " " + c.environment);
        const std::string keyOption = c.keyFile.empty() ? "" : "--key-file " + c.keyFile + " ";
        const auto [status, said] = toolAnswer(
            keyOption + "--sign " + kSign + " " + (_dir / "a.lua") + " " + (_dir / "b.lua"),
            c.environment);
        EXPECT_EQ(2, status);
        // Compared as a whole, so the tool may print nothing besides this one line.
        EXPECT_EQ("script-encrypt: " + c.message + "\n", said);
        // The cases share this output path, so a file written by one would also fail those after
        // it.
        EXPECT_FALSE(cocos2d::FileUtils::getInstance()->isFileExist(_dir / "b.lua"));
    }
}

}  // namespace
