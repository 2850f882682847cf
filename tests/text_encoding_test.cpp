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
