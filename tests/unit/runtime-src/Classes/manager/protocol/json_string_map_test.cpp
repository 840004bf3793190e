#include "manager/protocol/JsonStringMap.h"

#include <gtest/gtest.h>

#include <ostream>

using StringMap = std::map<std::string, std::string>;
using namespace std::string_literals;

namespace {

struct ParseCase {
    const char* label;
    std::string text;
    StringMap expected;
};

// Named by its label in test names and messages, not by its bytes.
void PrintTo(const ParseCase& param, std::ostream* out) {
    *out << param.label;
}

class JsonToStringMapTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(JsonToStringMapTest, GivesTheExpectedMap) {
    EXPECT_EQ(jsonToStringMap(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonToStringMapTest,
    ::testing::Values(
        ParseCase{"Empty", "", {}}, ParseCase{"BlanksOnly", "   \n\t ", {}},
        ParseCase{"EmptyObject", "{}", {}},
        ParseCase{"Simple", R"({"roomId":"7","uId":"12"})", {{"roomId", "7"}, {"uId", "12"}}},
        ParseCase{"WhiteSpaceAround", " \n{ \"a\" : \"1\" }\t", {{"a", "1"}}},
        ParseCase{"TrailingCharacters", R"({"a":"1"}x)", {}},
        ParseCase{"SecondObject", R"({"a":"1"}{"b":"2"})", {}},
        ParseCase{"FirstOfTwoEqualNamesWins", R"({"k":"1","k":"2"})", {{"k", "1"}}},
        ParseCase{"EscapedZeroKeptInTheValue", R"({"k":"a\u0000b"})", {{"k", "a\0b"s}}},
        ParseCase{"EscapedZeroKeptInTheName", R"({"k\u0000x":"v"})", {{"k\0x"s, "v"}}},
        ParseCase{"NamesThatDifferAfterAZeroAreTwo",
                  R"({"k\u0000x":"1","k":"2","k\u0000":"3"})",
                  {{"k", "2"}, {"k\0"s, "3"}, {"k\0x"s, "1"}}},
        ParseCase{"RawZeroByteEndsTheText", "{\"a\":\"1\"}\0garbage"s, {{"a", "1"}}},
        ParseCase{"RawZeroInsideTheObject", "{\"a\":\"1\"\0,\"b\":\"2\"}"s, {}},
        ParseCase{"EscapesDecoded",
                  R"({"k":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
                  {{"k", "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80"}}},
        ParseCase{"InvalidUtf8KeptAsItIs", "{\"k\":\"\xFF\xFE\"}", {{"k", "\xFF\xFE"}}},
        ParseCase{"Comment", R"({"a":"1"/* c */})", {}},
        ParseCase{"TrailingComma", R"({"a":"1",})", {}},
        ParseCase{"SingleQuotes", R"({'a':'1'})", {}}, ParseCase{"NaN", R"({"a":NaN})", {}},
        ParseCase{"RootArray", R"(["a","b"])", {}}, ParseCase{"RootString", R"("a")", {}},
        ParseCase{"RootNumber", "12", {}}, ParseCase{"NumberMember", R"({"a":"1","b":2})", {}},
        ParseCase{"NullMember", R"({"a":null})", {}},
        ParseCase{"NestedObjectMember", R"({"a":{"b":"c"}})", {}},
        ParseCase{"DeepNesting", std::string(100000, '[') + std::string(100000, ']'), {}},
        ParseCase{"DeepNestingInAMember",
                  "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
                  {}}),
    [](const auto& info) { return std::string(info.param.label); });

struct WriteCase {
    const char* label;
    StringMap map;
    std::string expected;
};

void PrintTo(const WriteCase& param, std::ostream* out) {
    *out << param.label;
}

class StringMapToJsonTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(StringMapToJsonTest, WritesTheExpectedText) {
    EXPECT_EQ(stringMapToJson(GetParam().map), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, StringMapToJsonTest,
    ::testing::Values(WriteCase{"EmptyMapIsEmptyText", {}, ""},
                      WriteCase{"MapOrder", {{"b", "2"}, {"a", "1"}}, R"({"a":"1","b":"2"})"},
                      WriteCase{"EmptyKeyAndValue", {{"", ""}}, R"({"":""})"},
                      WriteCase{"QuoteTabAndControl", {{"k", "\"\t\x01"}}, R"({"k":"\"\t\u0001"})"},
                      WriteCase{"ShortEscapes", {{"k", "\\\b\f\n\r"}}, R"({"k":"\\\b\f\n\r"})"},
                      WriteCase{"UpperCaseHex", {{"k", "\x1F\x0B"}}, R"({"k":"\u001F\u000B"})"},
                      WriteCase{"ZeroByte", {{"k\0"s, "a\0b"s}}, R"({"k\u0000":"a\u0000b"})"},
                      WriteCase{"UnchangedBytes",
                                {{"k", "/\x7F\x80\xC3\xA9\xFF"}},
                                "{\"k\":\"/\x7F\x80\xC3\xA9\xFF\"}"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(JsonStringMapRoundTrip, EveryByteSurvives) {
    std::string all;
    for (int c = 0; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    StringMap map{{all, all}, {"plain", "value"}, {"", "empty key"}, {"empty value", ""}};
    EXPECT_EQ(jsonToStringMap(stringMapToJson(map)), map);
}

TEST(JsonStringMapRoundTrip, ZeroBytesInKeysAndValuesComeBackWhole) {
    StringMap map{{"k", "ab\0cd"s}, {"k\0"s, "\0"s}, {"\0\0"s, ""}, {"before\0after"s, "x\0"s}};
    const std::string text = stringMapToJson(map);
    EXPECT_EQ(text.find('\0'), std::string::npos) << "escaped, never raw";
    EXPECT_EQ(jsonToStringMap(text), map);
}

TEST(JsonStringMapRoundTrip, ManyKeys) {
    StringMap map;
    for (int i = 0; i < 10000; ++i) {
        map["key" + std::to_string(i)] = "value " + std::to_string(i * 7);
    }
    EXPECT_EQ(jsonToStringMap(stringMapToJson(map)), map);
}

}  // namespace
