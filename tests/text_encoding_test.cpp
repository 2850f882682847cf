// Conversions between UTF-8, narrow and wide texts, the text pool and the executable's location.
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
    // The string is five bytes long with a NUL inside, and the conversion ends at that NUL.
    // Utf8ToWide differs: its cases below keep an embedded NUL.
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
    // The output starts non-empty so that a refusal must be seen to clear it: a null narrow
    // expects false and an empty string, not leftover or partly converted text.
    std::string narrow = "junk";
    EXPECT_EQ(c.narrow != nullptr, Utf8ToCodePage(c.utf8, c.codePage, &narrow)) << c.utf8 << " " << c.codePage;
    EXPECT_EQ(c.narrow ? c.narrow : "", narrow) << c.utf8 << " " << c.codePage;
}

// In code page 932 the second byte of the character is 5C, the same value as a backslash, so that
// byte in a narrow text need not be a separator. In the last case D6 opens a two-byte UTF-8
// sequence but D0 cannot continue it, so the bytes pass through unchanged and the call still
// succeeds.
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

// The layout's texts and the tests' readings of the window go through these two.
TEST(TextEncoding, Utf8AndWide)
{
    // The literals are split before "0%" because a hex escape takes in every hex digit that
    // follows, so the 0 would become part of it. The emoji needs two units where wchar_t has 16
    // bits: 1F600 less 10000 is F600, whose upper and lower ten bits give D83D and DE00.
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"abc", L"abc"},
        {"\xE5\xB7\xB2\xE5\xAE\x8C\xE6\x88\x90\xEF\xBC\x9A" "0%", L"\x5DF2\x5B8C\x6210\xFF1A" L"0%"}, // 已完成：0%
        {std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
        {"\xF0\x9F\x98\x80", sizeof(wchar_t) == 2 ? std::wstring(L"\xD83D\xDE00") : std::wstring(1, wchar_t(0x1F600))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.wide, Utf8ToWide(c.utf8)) << c.utf8;
        EXPECT_EQ(c.utf8, WideToUtf8(c.wide)) << c.utf8;
    }
    EXPECT_EQ(L"x\xFFFDy", Utf8ToWide("x\xFFy")) << "an invalid byte is replaced, not fatal";
    // Only a 32-bit wchar_t can hold a value past 10FFFF. F4 90 80 80 would decode to 110000, and
    // the whole sequence becomes one U+FFFD, not one per byte.
    if (sizeof(wchar_t) == 4) {
        EXPECT_EQ(std::wstring(1, L'\xFFFD'), Utf8ToWide("\xF4\x90\x80\x80")) << "past U+10FFFF: not Unicode";
        EXPECT_EQ("\xEF\xBF\xBD", WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))));
    }
}

TEST(TextEncoding, PoolKeepsEveryTextAlive)
{
    CWideTextPool pool;
    const wchar_t* first = pool.Keep(L"first");
    // Enough additions to make a growing container move its elements; a short text stored inside a
    // moved string object would leave the first pointer dangling.
    for (int i = 0; i < 1000; ++i)
        pool.Keep(std::to_wstring(i));
    const wchar_t* kept = pool.Keep(L"\x4E2D");
    EXPECT_STREQ(L"first", first);
    EXPECT_STREQ(L"\x4E2D", kept);
    EXPECT_STREQ(L"", pool.Keep(L""));
}

TEST(ModulePath, DirectoryAndFileNameOfThisProgram)
{
    const std::string dir = ExeDirectory();
    const std::string name = ExeFileName();
    ASSERT_FALSE(dir.empty());
    // Callers append PathSeparator themselves, so the directory must come without one.
    EXPECT_NE('\\', dir.back());
    EXPECT_NE('/', dir.back());
    // Position 0 means the name starts this way; whatever follows, such as an extension, is left
    // open.
    EXPECT_EQ(0u, name.find("support_tests"));
}

} // namespace
