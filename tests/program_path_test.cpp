// Which server paths stay inside the program folder, and where they land.
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "support/program_path.h"

namespace {

TEST(ProgramPath, Containment)
{
    for (const char* inside : {"a.dll", "bin/x.dll", "bin\\x.dll", "a..b", ".hidden", "x.", "a/./b", "",
                               "bin/..x", "\xE4\xB8\xAD.dll"})
        EXPECT_TRUE(IsContainedPath(inside)) << inside;
    for (const char* outside : {"..", "../x", "a/../b", "a\\..\\b", "bin/..", "/x", "\\x", "\\\\server\\share\\x",
                                "//server/share/x", "C:x", "C:\\x", "c:/x", "x.dll:stream", "...", ".. ",
                                "a/. ./b", "a\\.. \\b", "a/.../b", "a/..\\b"})
        EXPECT_FALSE(IsContainedPath(outside)) << outside;
}

TEST(ProgramPath, LandsInTheProgramFolder)
{
    const std::string sep(1, PathSeparator);
    EXPECT_EQ(ExeDirectory() + sep + "bin" + sep + "x" + sep + "y.dll", ProgramFilePath("bin/x\\y.dll"));
    EXPECT_EQ(ExeDirectory() + sep, ProgramFilePath(""));
}

// 乗 is 0x81 0x5C in code page 936: its second byte is the backslash's, and must not be read as one.
TEST(ProgramPath, ParentDirectoryKeepsDoubleByteCharactersWhole)
{
    const std::string sep(1, PathSeparator);
    std::string name;
    ASSERT_TRUE(Utf8ToNarrow("\xE4\xB9\x97", &name));
    const std::string folder = ExeDirectory() + sep + "a" + name;
    EXPECT_EQ(folder, ParentDirectory(folder + sep + name));
    EXPECT_EQ(folder, ParentDirectory(folder + sep + "update.exe"));
    EXPECT_EQ(ExeDirectory() + sep + "a", ParentDirectory(ExeDirectory() + sep + "a" + sep + name + name));
    EXPECT_EQ(name, ParentDirectory(name));
}

} // namespace
