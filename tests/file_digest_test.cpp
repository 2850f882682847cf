// File reading and MD5 digests on real files.
#include <gtest/gtest.h>

#include <string>

#include "support/file_digest.h"
#include "support/temp_dir.h"

namespace {

const char* const EmptyMd5 = "d41d8cd98f00b204e9800998ecf8427e";

TEST(FileDigest, KnownDigests)
{
    EXPECT_EQ(EmptyMd5, Md5Hex("", false));
    EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", Md5Hex("abc", false));
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", Md5Hex("abc", true));
}

// Only an empty file has the empty content's digest: one that cannot be opened or read has none, so that it
// never passes for a listed empty file (or for anything else).
TEST(FileDigest, OnlyAnEmptyFileHashesAsEmpty)
{
    CTempDir dir;
    WriteFile(dir.File("empty"), "");
    EXPECT_EQ("", ReadFileText(dir.File("missing")));
    EXPECT_EQ("", ReadFileText(dir.File("empty")));
    EXPECT_EQ(EmptyMd5, FileMd5Hex(dir.File("empty")));
    EXPECT_EQ("", FileMd5Hex(dir.File("missing")));
    EXPECT_EQ("", FileMd5Hex(dir.Path())); // opens, but every read fails
    EXPECT_FALSE(SameDigest(FileMd5Hex(dir.File("missing")), "")) << "no digest matches nothing, not even none";
}

TEST(FileDigest, EveryByteCountsExactlyAsStored)
{
    CTempDir dir;
    const std::string content("a\0b\r\nc\x1a" "d\n", 9);
    WriteFile(dir.File("bin"), content);
    EXPECT_EQ(content, ReadFileText(dir.File("bin")));
    EXPECT_EQ(Md5Hex(content, false), FileMd5Hex(dir.File("bin")));
}

TEST(FileDigest, LargeFileStreamsToTheSameDigest)
{
    CTempDir dir;
    std::string content;
    for (int i = 0; i < 300000; ++i)
        content += static_cast<char>(i * 7 % 251);
    WriteFile(dir.File("big"), content);
    const std::string digest = FileMd5Hex(dir.File("big"));
    EXPECT_EQ(Md5Hex(content, false), digest);
    EXPECT_EQ(32u, digest.size());
    EXPECT_EQ(std::string::npos, digest.find_first_not_of("0123456789abcdef"));
}

} // namespace
