// Narrow-to-wide conversion, the text pool and the executable's location.
#include <gtest/gtest.h>

#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "support/narrow_text.h"
#include "support/wide_text_pool.h"

namespace {

TEST(TextEncoding, AnsiToWide)
{
    EXPECT_EQ(L"", AnsiToWide(""));
    EXPECT_EQ(L"abc 1.5", AnsiToWide("abc 1.5"));
    EXPECT_EQ(L"\x4E2D\x6587", AnsiToWide(NarrowChineseSample()));
    EXPECT_EQ(L"ab", AnsiToWide(std::string("ab\0cd", 5)));
    EXPECT_FALSE(AnsiToWide("x\xFF").empty()) << "invalid bytes are replaced, not fatal";
}

struct CodePageCase {
    const char* utf8;
    unsigned codePage;
    const char* narrow; // null: the code page cannot represent the text
};

class CodePageTest : public testing::TestWithParam<CodePageCase> {};

// Server texts are UTF-8; the file functions take the client's code page, which may be UTF-8 itself.
TEST_P(CodePageTest, ConvertsOrRefusesWholeTexts)
{
    const CodePageCase& c = GetParam();
    std::string narrow = "junk";
    EXPECT_EQ(c.narrow != nullptr, Utf8ToCodePage(c.utf8, c.codePage, &narrow)) << c.utf8 << " " << c.codePage;
    EXPECT_EQ(c.narrow ? c.narrow : "", narrow) << c.utf8 << " " << c.codePage;
}

INSTANTIATE_TEST_SUITE_P(Texts, CodePageTest, testing::Values(
    CodePageCase{"", 936, ""},
    CodePageCase{"bin\\a.dll", 936, "bin\\a.dll"},
    CodePageCase{"\xE4\xB8\xAD\xE6\x96\x87\\a.dll", 936, "\xD6\xD0\xCE\xC4\\a.dll"},          // 中文
    CodePageCase{"\xE4\xB8\xAD\xE6\x96\x87\\a.dll", 65001, "\xE4\xB8\xAD\xE6\x96\x87\\a.dll"},
    CodePageCase{"\xF0\x9F\x98\x80.dll", 65001, "\xF0\x9F\x98\x80.dll"},                            // 😀
    CodePageCase{"\xF0\x9F\x98\x80.dll", 936, nullptr},
    CodePageCase{"\xE8\xA1\xA8.txt", 932, "\x95\x5C.txt"},                                         // 表
    CodePageCase{"caf\xC3\xA9", 1252, "caf\xE9"},                                                   // é
    CodePageCase{"\xE2\x88\x9E", 1252, nullptr},                                                   // ∞, no best fit
    CodePageCase{"\xD6\xD0\xCE\xC4", 936, "\xD6\xD0\xCE\xC4"}));                                   // not UTF-8: as is

TEST(TextEncoding, ServerTextsInTheSystemsEncoding)
{
    std::string narrow;
    EXPECT_TRUE(Utf8ToNarrow("\xE4\xB8\xAD\xE6\x96\x87", &narrow));
    EXPECT_EQ(NarrowChineseSample(), narrow);
}

TEST(TextEncoding, PoolKeepsEveryTextAlive)
{
    CWideTextPool pool;
    const wchar_t* first = pool.ToWide("first");
    const wchar_t* cut = pool.ToWide(std::string("be\0fore", 7));
    for (int i = 0; i < 1000; ++i)
        pool.ToWide(std::to_string(i));
    const wchar_t* kept = pool.Keep(L"\x4E2D");
    EXPECT_STREQ(L"first", first);
    EXPECT_STREQ(L"be", cut);
    EXPECT_STREQ(L"\x4E2D", kept);
    EXPECT_STREQ(L"", pool.ToWide(""));
}

TEST(ModulePath, DirectoryAndFileNameOfThisProgram)
{
    const std::string dir = ExeDirectory();
    const std::string name = ExeFileName();
    ASSERT_FALSE(dir.empty());
    EXPECT_NE('\\', dir.back());
    EXPECT_NE('/', dir.back());
    EXPECT_EQ(0u, name.find("support_tests"));
}

} // namespace
