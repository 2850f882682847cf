// The claim on a program folder: one holder per folder whatever the spelling, none across folders, and the
// folder free again once its holder is gone.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/single_instance.h"
#include "platform/text_encoding.h"
#include "support/temp_dir.h"

namespace {

// A path in the system's narrow encoding from UTF-8.
std::string Narrow(const std::string& utf8)
{
    std::string narrow;
    EXPECT_TRUE(Utf8ToNarrow(utf8, &narrow)) << utf8;
    return narrow;
}

TEST(SingleInstance, OneHolderPerFolder)
{
    CTempDir folder, other;
    const CSingleInstance first(folder.Path());
    ASSERT_TRUE(first.IsFirst());
    const CSingleInstance second(folder.Path());
    EXPECT_FALSE(second.IsFirst());
    EXPECT_EQ(CurrentProcessId(), second.FirstProcessId());
    EXPECT_TRUE(CSingleInstance(other.Path()).IsFirst());
    EXPECT_TRUE(CSingleInstance(folder.File("sub")).IsFirst()) << "a folder inside is another folder";
}

TEST(SingleInstance, FreeAgainOnceTheHolderIsGone)
{
    CTempDir folder;
    auto first = std::make_unique<CSingleInstance>(folder.Path());
    const CSingleInstance second(folder.Path());
    ASSERT_FALSE(second.IsFirst());
    first.reset();
    // The second, still there, holds nothing: the next start is the folder's only updater.
    EXPECT_TRUE(CSingleInstance(folder.Path()).IsFirst());
}

// Spellings of one folder make one claim; letter case counts only where the file system tells it apart.
TEST(SingleInstance, EverySpellingOfTheFolderIsOneClaim)
{
    CTempDir parent;
    const std::string folder = parent.File(Narrow("数据дата"));
    MakeDirectory(folder);
    MakeDirectory(folder + PathSeparator + "sub");
    const CSingleInstance first(folder);
    ASSERT_TRUE(first.IsFirst());
    const bool caseBlind = PathSeparator == '\\';
    const struct {
        std::string Spelling;
        bool Same;
    } cases[] = {
        {folder + PathSeparator, true},
        {folder + PathSeparator + ".", true},
        {folder + PathSeparator + "sub" + PathSeparator + "..", true},
        {parent.File(Narrow("数据ДАТА")), caseBlind},
        {parent.File(Narrow("数据дат")), false},
    };
    for (const auto& spelling : cases)
        EXPECT_EQ(spelling.Same, !CSingleInstance(spelling.Spelling).IsFirst()) << spelling.Spelling;
}

// A start finds a download ahead and asks it to stop; an update is never asked, and asks nothing itself.
TEST(SingleInstance, ADownloadAheadIsAskedToStopAndAnUpdateIsNot)
{
    CTempDir folder, other;
    const CSingleInstance ahead(folder.Path(), CSingleInstance::EKind::Ahead);
    ASSERT_TRUE(ahead.IsFirst());
    EXPECT_FALSE(ahead.StopAsked());
    EXPECT_FALSE(ahead.AskAheadToStop()) << "the holder asks nothing";
    const CSingleInstance start(folder.Path());
    ASSERT_FALSE(start.IsFirst());
    EXPECT_TRUE(start.AskAheadToStop());
    EXPECT_TRUE(ahead.StopAsked());
    EXPECT_TRUE(ahead.StopAsked()) << "asked once, asked for good";

    const CSingleInstance update(other.Path());
    const CSingleInstance later(other.Path());
    EXPECT_FALSE(later.AskAheadToStop());
    EXPECT_FALSE(update.StopAsked());
}

} // namespace
