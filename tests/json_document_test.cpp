// CJsonDocument: strict parsing, the typed reads by pointer path and the compact writer.
#include <gtest/gtest.h>

#include "support/json_document.h"

namespace {

// One JSON value and what the three typed reads make of it. The expected texts are compared with
// whole strings, so a result that went on after a zero byte would not match.
struct ReadCase {
    const char* json;
    const char* text;   // GetText of "/v"
    const char* string; // GetString of "/v"
    int32_t number;     // GetInt of "/v"
};

class JsonReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(JsonReadTest, ReadsEachKindOfValue)
{
    const ReadCase& c = GetParam();
    CJsonDocument doc;
    // The value is placed in an object under the name v, so every kind is read through the same
    // path.
    ASSERT_TRUE(doc.Parse(std::string("{\"v\":") + c.json + "}")) << c.json;
    EXPECT_EQ(c.text, doc.GetText("/v")) << c.json;
    EXPECT_EQ(c.string, doc.GetString("/v")) << c.json;
    EXPECT_EQ(c.number, doc.GetInt("/v")) << c.json;
}

// GetInt gives 0 for a number written with a fraction or exponent, even 1.0, and for an integer
// outside 32 bits. A string is read up to its first non-digit after leading spaces and a sign, so
// "  -42abc" gives -42, but a leading tab gives 0. Digits in a string wrap instead: 4294967297 is
// 2^32 + 1 and gives 1. GetText writes fractions with six decimals and is empty for booleans,
// null, arrays and objects, where GetString writes compact JSON for all but null.
INSTANTIATE_TEST_SUITE_P(Values, JsonReadTest, testing::Values(
    ReadCase{"1", "1", "1", 1},
    ReadCase{"-3", "-3", "-3", -3},
    ReadCase{"1.5", "1.500000", "1.5", 0},
    ReadCase{"1.0", "1.000000", "1.0", 0},
    ReadCase{"3e0", "3.000000", "3.0", 0},
    ReadCase{"2147483647", "2147483647", "2147483647", 2147483647},
    ReadCase{"2147483648", "2147483648", "2147483648", 0},
    ReadCase{"4294967296", "4294967296", "4294967296", 0},
    ReadCase{"-2147483649", "-2147483649", "-2147483649", 0},
    ReadCase{"9223372036854775808", "", "9223372036854775808", 0},
    ReadCase{"true", "", "true", 0},
    ReadCase{"false", "", "false", 0},
    ReadCase{"null", "", "", 0},
    ReadCase{"{\"a\": [1, \"x\"]}", "", "{\"a\":[1,\"x\"]}", 0},
    ReadCase{"[]", "", "[]", 0},
    ReadCase{"\"1\"", "1", "1", 1},
    ReadCase{"\"  +1\"", "  +1", "  +1", 1},
    ReadCase{"\"  -42abc\"", "  -42abc", "  -42abc", -42},
    ReadCase{"\"\\t5\"", "\t5", "\t5", 0},
    ReadCase{"\"12ab\"", "12ab", "12ab", 12},
    ReadCase{"\"4294967297\"", "4294967297", "4294967297", 1},
    ReadCase{"\"x\"", "x", "x", 0},
    ReadCase{"\"ab\\u0000cd\"", "ab", "ab", 0},
    ReadCase{"\"\\u4e2d\"", "\xE4\xB8\xAD", "\xE4\xB8\xAD", 0}));

TEST(JsonDocument, ParseAcceptsOneValueOnly)
{
    CJsonDocument doc;
    EXPECT_TRUE(doc.Parse(" \t\r\n{\"a\":1} \n"));
    EXPECT_EQ(1, doc.GetInt("/a"));
    for (const char* bad : {"{\"a\":1}{}", "[1,2,]", "{\"a\":1,}", "\xEF\xBB\xBF{}", "{\"a\":\"x\ny\"}",
                            "// c\n{}", "NaN", "<html>error</html>", "{"}) {
        // The document still holds {"a":1} when the first bad text arrives, so a failed parse has
        // to drop the old content and not just report the error.
        EXPECT_FALSE(doc.Parse(bad)) << bad;
        // No document afterwards: every read gives its default and writes do nothing.
        EXPECT_EQ("", doc.GetString(""));
        EXPECT_EQ(0, doc.GetInt("/a"));
        // A document that was never parsed would create the member here. After a failed parse the
        // write has to be ignored, so that a broken answer cannot turn into a valid record.
        doc.SetString("/a", "x");
        EXPECT_EQ("", doc.GetString("/a"));
    }
}

// Wraps inner in depth arrays: Nested(2, "1") is [[1]].
std::string Nested(int depth, const std::string& inner)
{
    return std::string(static_cast<size_t>(depth), '[') + inner + std::string(static_cast<size_t>(depth), ']');
}

// Nesting is limited so that neither the parser nor the writer can run out of stack on a hostile answer.
TEST(JsonDocument, DeepNestingIsRefusedNotFatal)
{
    CJsonDocument doc;
    ASSERT_TRUE(doc.Parse(Nested(512, "1")));
    EXPECT_EQ(Nested(512, "1"), doc.GetString(""));
    // Objects count as levels like arrays: the outer object, 510 arrays and the inner {} make
    // exactly 512.
    ASSERT_TRUE(doc.Parse("{\"v\":" + Nested(510, "{}") + "}"));
    EXPECT_EQ(Nested(510, "{}"), doc.GetString("/v"));

    // One level too many, then far too many, then brackets that are never closed: the parser must
    // give up at the limit and not first look for the end.
    for (const std::string& deep : {Nested(513, ""), Nested(300000, ""), std::string(300000, '[')}) {
        EXPECT_FALSE(doc.Parse(deep)) << deep.size();
        EXPECT_EQ("", doc.GetString(""));
    }
    std::string objects;
    for (int i = 0; i < 200000; ++i)
        objects += "{\"a\":";
    EXPECT_FALSE(doc.Parse(objects + "1" + std::string(200000, '}')));
}

// 2^23 values, eleven per file record, are 760,000 records; a text of more tiny values is not parsed.
TEST(JsonDocument, DocumentsOfTooManyValuesAreRefused)
{
    const size_t limit = size_t{1} << 23;
    // The first zero is part of the opening text and the loop adds the others, so count has to be
    // at least 1.
    auto zeros = [](size_t count) {
        std::string text = "{\"a\":[0";
        for (size_t i = 1; i < count; ++i)
            text += ",0";
        return text + "]}";
    };
    CJsonDocument doc;
    // Three values and 8388605 zeros make 8388608, which is 2^23. One more zero is refused below,
    // and the array read before it is gone then.
    ASSERT_TRUE(doc.Parse(zeros(limit - 3))) << "the object, its name, the array and the zeros are the limit";
    EXPECT_EQ(static_cast<int>(limit - 3), doc.GetArraySize("/a"));
    EXPECT_FALSE(doc.Parse(zeros(limit - 2)));
    EXPECT_EQ(0, doc.GetArraySize("/a"));
}

// Paths deeper than a parsed document may be are not created: the writer walks every level.
TEST(JsonDocument, SetStringRefusesPathsDeeperThanTheNestingLimit)
{
    std::string deep;
    for (int i = 0; i < 512; ++i)
        deep += "/a";
    CJsonDocument doc;
    doc.SetString(deep, "x");
    EXPECT_EQ("", doc.GetString(""));
    // Dropping the first "/a" leaves 511 names, which is accepted, while 512 were refused without
    // leaving any of the upper levels behind.
    doc.SetString(deep.substr(2), "x");
    EXPECT_EQ("x", doc.GetString(deep.substr(2)));
}

// Numbers can write longer than they read; the compact text stops at 128 MiB, cut and no longer parseable.
TEST(JsonDocument, CompactTextIsBounded)
{
    const size_t bound = size_t{128} << 20;
    std::string numbers = "{\"a\":[9e20";
    // 9e20 is written as 21 digits and ".0", 23 characters for the 4 that were read. With a comma
    // each, the 5835553 numbers would need about 140 million characters against a bound of
    // 134217728, while their count stays below the limit of 2^23 values.
    for (size_t i = 1; i < bound / 23; ++i)
        numbers += ",9e20";
    CJsonDocument doc;
    ASSERT_TRUE(doc.Parse(numbers + "]}"));
    const std::string text = doc.GetString("/a");
    EXPECT_EQ(bound, text.size());
    EXPECT_EQ("[900000000000000000000.0,", text.substr(0, 25));
    EXPECT_FALSE(CJsonDocument().Parse(text));
}

// Unlike a text that is broken, an empty one parses successfully, and every read then gives its
// default.
TEST(JsonDocument, EmptyTextIsAnEmptyDocument)
{
    CJsonDocument doc;
    EXPECT_TRUE(doc.Parse(""));
    EXPECT_EQ("", doc.GetString(""));
    EXPECT_EQ(0, doc.GetInt("/BaseRequest/success"));
    EXPECT_EQ(0, doc.GetArraySize("/File"));
}

TEST(JsonDocument, ResolvesPaths)
{
    CJsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"File":[{"MD5":"a"},{"MD5":"b"}],"d":1,"d":2,"a/b":{"~c":7},"s":"x","o":{}})"));
    EXPECT_EQ(2, doc.GetArraySize("/File"));
    EXPECT_EQ("b", doc.GetText("/File/1/MD5"));
    EXPECT_EQ("", doc.GetText("/File/2/MD5"));
    EXPECT_EQ(1, doc.GetInt("/d")) << "a repeated name resolves to its first occurrence";
    // In a path ~1 stands for a slash and ~0 for a tilde, so this reads the member "~c" of "a/b".
    EXPECT_EQ(7, doc.GetInt("/a~1b/~0c"));
    // The size is 0 for a string, an object and a missing member alike, so a loop over the entries
    // does not run and needs no check of the kind.
    EXPECT_EQ(0, doc.GetArraySize("/s"));
    EXPECT_EQ(0, doc.GetArraySize("/o"));
    EXPECT_EQ(0, doc.GetArraySize("/missing"));
    EXPECT_EQ("", doc.GetText(""));
    EXPECT_EQ(0, doc.GetInt(""));
    EXPECT_EQ("", doc.GetText("/File/0/MD5/x"));
}

TEST(JsonDocument, SetStringBuildsACompactRecordInOrder)
{
    CJsonDocument doc;
    // The first write turns the empty document into an object. Members are written out in the
    // order in which they were first set.
    doc.SetString("/source", "C:\\app\\update.exe.tmp");
    doc.SetString("/target", "C:\\app\\update.exe");
    doc.SetString("/md5", "0123456789abcdef0123456789abcdef");
    doc.SetString("/process_id", "4242");
    EXPECT_EQ(R"({"source":"C:\\app\\update.exe.tmp","target":"C:\\app\\update.exe",)"
              R"("md5":"0123456789abcdef0123456789abcdef","process_id":"4242"})",
              doc.GetString(""));

    // Setting an existing name replaces its value in place, so the member does not move to the
    // end.
    doc.SetString("/target", "new");
    EXPECT_EQ(R"({"source":"C:\\app\\update.exe.tmp","target":"new",)"
              R"("md5":"0123456789abcdef0123456789abcdef","process_id":"4242"})",
              doc.GetString(""));
}

TEST(JsonDocument, SetStringCreatesAndEscapes)
{
    CJsonDocument doc;
    ASSERT_TRUE(doc.Parse(R"({"a":5,"l":[1]})"));
    doc.SetString("/a/b", "x");     // a number becomes an object
    doc.SetString("/l/2", "y");     // the array grows with nulls
    doc.SetString("/n/1", "z");     // a missing member turns into an array
    doc.SetString("", "ignored");
    doc.SetString("/e", std::string("q\"\\/\b\t\n\f\r\x01\x1f\xE4\xB8\xAD\0tail", 19));
    EXPECT_EQ("{\"a\":{\"b\":\"x\"},\"l\":[1,null,\"y\"],\"n\":[null,\"z\"],"
              "\"e\":\"q\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001F\xE4\xB8\xAD\"}",
              doc.GetString(""));
}

// Found by fuzzing: padding an array up to a huge index exhausted memory.
TEST(JsonDocument, SetStringDoesNotPadArraysWithoutBound)
{
    CJsonDocument doc;
    ASSERT_TRUE(doc.Parse("99299999"));
    doc.SetString("/99299999", "x");
    EXPECT_EQ("99299999", doc.GetString(""));
    ASSERT_TRUE(doc.Parse(R"({"l":[]})"));
    // The refused index must leave the array as it was, without a single null added. A small index
    // such as 2 is still padded, as the write after this shows.
    doc.SetString("/l/70000/x", "y");
    EXPECT_EQ(R"({"l":[]})", doc.GetString(""));
    doc.SetString("/l/2", "z");
    EXPECT_EQ(R"({"l":[null,null,"z"]})", doc.GetString(""));
}

TEST(JsonDocument, WholeDocumentAsText)
{
    CJsonDocument doc;
    // A string at the root is returned without quotes or escapes, whereas arrays and objects come
    // back as JSON text.
    ASSERT_TRUE(doc.Parse("\"just text\""));
    EXPECT_EQ("just text", doc.GetString(""));
    ASSERT_TRUE(doc.Parse(" [ 1 , 2.50 ] "));
    EXPECT_EQ("[1,2.5]", doc.GetString(""));
    ASSERT_TRUE(doc.Parse("null"));
    EXPECT_EQ("", doc.GetString(""));
}

} // namespace
