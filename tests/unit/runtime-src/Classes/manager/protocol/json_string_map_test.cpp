#include "manager/protocol/JsonStringMap.h"

#include <gtest/gtest.h>

using StringMap = std::map<std::string, std::string>;
using namespace std::string_literals;

namespace {

struct ParseCase {
    const char* label;
    std::string text;
    StringMap expected;
};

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
        ParseCase{"EscapedZeroEndsTheValue", R"({"k":"a\u0000b"})", {{"k", "a"}}},
        ParseCase{"EscapedZeroEndsTheName", R"({"k\u0000x":"v"})", {{"k", "v"}}},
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

TEST(JsonStringMapRoundTrip, EveryNonZeroByteSurvives) {
    std::string all;
    for (int c = 1; c < 256; ++c) {
        all += static_cast<char>(c);
    }
    StringMap map{{all, all}, {"plain", "value"}, {"", "empty key"}, {"empty value", ""}};
    EXPECT_EQ(jsonToStringMap(stringMapToJson(map)), map);
}

TEST(JsonStringMapRoundTrip, ValueWithZeroComesBackCutAtIt) {
    StringMap map{{"k", "ab\0cd"s}};
    EXPECT_EQ(jsonToStringMap(stringMapToJson(map)), (StringMap{{"k", "ab"}}));
}

TEST(JsonStringMapRoundTrip, ManyKeys) {
    StringMap map;
    for (int i = 0; i < 10000; ++i) {
        map["key" + std::to_string(i)] = "value " + std::to_string(i * 7);
    }
    EXPECT_EQ(jsonToStringMap(stringMapToJson(map)), map);
}

}  // namespace
