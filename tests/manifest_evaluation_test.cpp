// The evaluation of a file list against real files in a fresh folder inside the program folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>

#include "check/file_list_budget.h"
#include "check/manifest_evaluation.h"
#include "download/resume_record.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/narrow_text.h"
#include "support/program_path.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/evaluation_fixture.h"
#include "support/ui_session.h"
#include "support/update_log.h"

namespace {

const char* const Start = "text:开始处理更新信息...";
const char* const Latest = "text:您的客户端版本为最新版本！";

const std::string NewContent = "new content\r\n\x1a\0end";
const std::string NewMd5 = Md5Hex(NewContent, false);

TEST_F(ManifestEvaluationTest, CurrentFileLosesItsStaleTemporary)
{
    WriteFile(Disk("a.dll"), NewContent);
    WriteFile(Disk("a.dll.tmp"), "stale");
    EXPECT_EQ(0, Evaluate(List({{NewMd5, In("a.dll")}})));
    EXPECT_FALSE(PathExists(Disk("a.dll.tmp")));
    EXPECT_TRUE(App.DownloadList.empty());
    EXPECT_EQ((std::vector<std::string>{Start, Latest}), Recorder.Summary());
}

TEST_F(ManifestEvaluationTest, CompleteTemporaryMovesIntoPlace)
{
    WriteFile(Disk("a.dll"), "old");
    WriteFile(Disk("a.dll.tmp"), NewContent);
    EXPECT_EQ(EVALUATION_PLACED, Evaluate(List({{NewMd5, In("a.dll")}})));
    EXPECT_EQ(1, App.Tally.ReadyFiles);
    EXPECT_EQ(NewContent, ReadFileText(Disk("a.dll")));
    EXPECT_FALSE(PathExists(Disk("a.dll.tmp")));
}

TEST_F(ManifestEvaluationTest, TemporaryThatCannotMoveIsDeferred)
{
    // A folder in the target's place cannot be replaced by a file.
    MakeDirectory(Disk("busy.dll"));
    WriteFile(Disk("busy.dll") + PathSeparator + "inside", "x");
    WriteFile(Disk("busy.dll.tmp"), NewContent);
    EXPECT_EQ(1, Evaluate(List({{NewMd5, In("busy.dll")}})));
    EXPECT_TRUE(App.DownloadList.empty());
    ASSERT_EQ(1u, App.DeferredFilePaths.size());
    EXPECT_EQ(Disk("busy.dll"), App.DeferredFilePaths[0]);
    EXPECT_EQ(NewContent, ReadFileText(Disk("busy.dll.tmp")));
    EXPECT_EQ((std::vector<std::string>{Start}), Recorder.Summary()) << "no up-to-date text when work is left";
}

TEST_F(ManifestEvaluationTest, OtherContentTemporaryIsDeletedAndQueued)
{
    WriteFile(Disk("a.dll"), "old");
    WriteFile(Disk("a.dll.tmp"), "half a download");
    EXPECT_EQ(1, Evaluate(List({{NewMd5, In("a.dll")}})));
    EXPECT_FALSE(PathExists(Disk("a.dll.tmp")));
    EXPECT_EQ(std::vector<std::string>{In("a.dll")}, Queued());
    EXPECT_EQ("old", ReadFileText(Disk("a.dll")));
}

// A .tmp an earlier start left part-way stays to be resumed only while its record names this download and
// the bytes are fewer than the whole; otherwise it is stale, and goes with its record.
TEST_F(ManifestEvaluationTest, PartialTemporaryStaysOnlyWithAMatchingRecord)
{
    const struct {
        const char* Case;
        std::string Url, Md5, Validator;
        int64_t Length;
        bool Kept;
    } cases[] = {
        {"its record", "http://x/0", NewMd5, "\"v\"", 100, true},
        {"a length the server did not say", "http://x/0", NewMd5, "\"v\"", -1, true},
        {"another address", "http://x/9", NewMd5, "\"v\"", 100, false},
        {"another digest", "http://x/0", Md5Hex("old", false), "\"v\"", 100, false},
        {"no validator", "http://x/0", NewMd5, "", 100, false},
        {"as long as the whole", "http://x/0", NewMd5, "\"v\"", 15, false},
    };
    for (const auto& c : cases) {
        WriteFile(Disk("a.dll"), "old");
        WriteFile(Disk("a.dll.tmp"), "half a download");
        ASSERT_TRUE(WriteResumeRecord(Disk("a.dll.tmp"), {c.Url, c.Md5, c.Validator, c.Length}));
        EXPECT_EQ(1, Evaluate(List({{NewMd5, In("a.dll")}}))) << c.Case;
        EXPECT_EQ(c.Kept, PathExists(Disk("a.dll.tmp"))) << c.Case;
        EXPECT_EQ(c.Kept, PathExists(ResumeRecordPath(Disk("a.dll.tmp")))) << c.Case;
        EXPECT_EQ(std::vector<std::string>{In("a.dll")}, Queued()) << c.Case;
    }
    WriteFile(Disk("a.dll"), NewContent);
    EXPECT_EQ(0, Evaluate(List({{NewMd5, In("a.dll")}})));
    EXPECT_FALSE(PathExists(ResumeRecordPath(Disk("a.dll.tmp")))) << "a current file's record goes with its .tmp";
}

TEST_F(ManifestEvaluationTest, SizesAreReadWhereTheListGivesThem)
{
    std::string list = List({{NewMd5, In("a.dll")}, {NewMd5, In("b.dll")}, {NewMd5, In("c.dll")}});
    list.replace(list.find("\"Update\":0}"), 11, "\"Update\":0,\"Size\":6442450944}");
    list.replace(list.rfind("\"Update\":0}"), 11, "\"Update\":0,\"Size\":\"12\"}");
    EXPECT_EQ(1, Evaluate(list));
    ASSERT_EQ(3u, App.DownloadList.size());
    EXPECT_EQ(6442450944, App.DownloadList[0].Size);
    EXPECT_EQ(-1, App.DownloadList[1].Size) << "absent";
    EXPECT_EQ(-1, App.DownloadList[2].Size) << "not a number";
}

TEST_F(ManifestEvaluationTest, QueuesInListOrderWithEveryField)
{
    WriteFile(Disk("other.dll"), "other");
    EXPECT_EQ(1, Evaluate(List({{NewMd5, In("missing.dll"), 1},
                                {NewMd5, In("other.dll")},
                                {NewMd5, In("missing.dll")}})));
    EXPECT_EQ((std::vector<std::string>{In("missing.dll"), In("other.dll"), In("missing.dll")}), Queued());
    const UpdateFileEntry& first = App.DownloadList[0];
    EXPECT_EQ(NewMd5, first.MD5);
    EXPECT_EQ("http://x/0", first.Url);
    EXPECT_EQ("n0", first.Name);
    EXPECT_EQ(1, first.Update);
}

// A server may write its digests in upper case: the file installed from one is current at the next start.
TEST_F(ManifestEvaluationTest, UppercaseDigestsMatchTargetsAndTemporaries)
{
    std::string upper = NewMd5;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    WriteFile(Disk("a.dll"), "old");
    WriteFile(Disk("a.dll.tmp"), NewContent);
    WriteFile(Disk("b.dll"), NewContent);
    WriteFile(Disk("b.dll.tmp"), "stale");
    const std::string list = List({{upper, In("a.dll")}, {upper, In("b.dll")}});
    EXPECT_EQ(EVALUATION_PLACED, Evaluate(list));
    EXPECT_EQ(NewContent, ReadFileText(Disk("a.dll")));
    EXPECT_FALSE(PathExists(Disk("a.dll.tmp")));
    EXPECT_FALSE(PathExists(Disk("b.dll.tmp")));
    EXPECT_EQ(EVALUATION_CURRENT, Evaluate(list)) << "the next start finds both current";
    EXPECT_TRUE(App.DownloadList.empty());
}

TEST_F(ManifestEvaluationTest, RecordWithoutPathIsQueued)
{
    EXPECT_EQ(1, Evaluate(R"({"File":[{"MD5":"abc","Name":"x"}]})"));
    ASSERT_EQ(1u, App.DownloadList.size());
    EXPECT_EQ("", App.DownloadList[0].Path);
    EXPECT_EQ("", App.DownloadList[0].Url);
}

TEST_F(ManifestEvaluationTest, EscapingPathsTouchNothing)
{
    WriteFile(Disk("keep.dll"), "keep");
    WriteFile(Disk("keep.dll.tmp"), NewContent);
    const std::vector<std::string> escaping = {
        "/" + Dir.Path() + "/keep.dll", "\\" + In("keep.dll"), "C:" + In("keep.dll"),
        In("../" + Dir.Name() + "/keep.dll"), In("..\\" + Dir.Name() + "\\keep.dll"), "..",
        "\\\\server\\share\\keep.dll", In("keep.dll:stream")};
    std::vector<CFileRecord> records;
    for (const std::string& path : escaping)
        records.push_back({NewMd5, path});
    EXPECT_EQ(-1, Evaluate(List(records))) << "a list refused, never one found current";
    EXPECT_TRUE(App.DownloadList.empty());
    EXPECT_EQ("keep", ReadFileText(Disk("keep.dll")));
    EXPECT_EQ(NewContent, ReadFileText(Disk("keep.dll.tmp")));
}

TEST_F(ManifestEvaluationTest, ChineseNamesMeetTheirFilesOnDisk)
{
    const std::string narrow = NarrowChineseSample() + ".dll";
    WriteFile(Disk(narrow), NewContent);
    EXPECT_EQ(0, Evaluate(List({{NewMd5, In("\xE4\xB8\xAD\xE6\x96\x87.dll")}})));
    EXPECT_TRUE(App.DownloadList.empty()) << "found current under its own name";

    EXPECT_EQ(1, Evaluate(List({{NewMd5, In("\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\xB0.dll")}})));
    ASSERT_EQ(1u, App.DownloadList.size());
#ifdef _WIN32
    EXPECT_EQ(In(NarrowChineseSample() + "\xD0\xC2.dll"), App.DownloadList[0].Path); // 新 in code page 936
#endif
}

#ifdef _WIN32
// A character code page 936 lacks (😀) cannot name a file there. The list is refused before anything is
// touched rather than reported as installed: a start button could not complete the update either.
TEST_F(ManifestEvaluationTest, UnrepresentableNameRefusesTheWholeList)
{
    WriteFile(Disk("a.dll.tmp"), NewContent);
    App.DownloadList.resize(2);
    for (const std::string& list :
         {List({{NewMd5, In("a.dll")}, {NewMd5, In("\xF0\x9F\x98\x80.dll")}}),
          std::string(R"({"File":[{"MD5":"x","Name":"\ud83d\ude00","Path":"a.dll"}]})")}) {
        EXPECT_EQ(-1, Evaluate(list));
        EXPECT_EQ(NewContent, ReadFileText(Disk("a.dll.tmp")));
        EXPECT_FALSE(PathExists(Disk("a.dll")));
        EXPECT_EQ(2u, App.DownloadList.size()) << "the lists are not touched";
    }
    EXPECT_EQ((std::vector<std::string>{Start, "text:解析更新信息失败!", Start, "text:解析更新信息失败!"}),
              Recorder.Summary());
}
#endif

TEST_F(ManifestEvaluationTest, UnreadableOrEmptyLists)
{
    EXPECT_EQ(-1, Evaluate("{\"File\":["));
    EXPECT_EQ(-1, Evaluate("{\"File\":" + std::string(100000, '[') + std::string(100000, ']') + "}"));
    EXPECT_EQ(0, Evaluate(""));
    EXPECT_EQ(0, Evaluate(R"({"File":{}})"));
    EXPECT_EQ(0, Evaluate(R"({"File":[]})"));
    const std::string failed = "text:解析更新信息失败!";
    EXPECT_EQ((std::vector<std::string>{Start, failed, Start, failed, Start, Latest, Start, Latest, Start, Latest}),
              Recorder.Summary());
}

// Every record is read before anything is touched, so a list longer than the updater takes is refused: a few
// bytes per record ("[{},{},...") would otherwise cost the memory of a full record each.
TEST_F(ManifestEvaluationTest, ListOfTooManyRecordsIsRefused)
{
    std::string list = R"({"File":[{})";
    for (size_t i = 0; i < MaxFileRecords; ++i)
        list += ",{}";
    App.DownloadList.resize(1);
    EXPECT_EQ(-1, Evaluate(list + "]}"));
    EXPECT_EQ(1u, App.DownloadList.size()) << "the lists are not touched";
    EXPECT_EQ((std::vector<std::string>{Start, "text:解析更新信息失败!"}), Recorder.Summary());
}

TEST_F(ManifestEvaluationTest, EarlierDeferredPathsCountAsWork)
{
    App.DeferredFilePaths.push_back("earlier");
    App.DownloadList.resize(3);
    EXPECT_EQ(1, Evaluate(R"({"File":[]})"));
    EXPECT_TRUE(App.DownloadList.empty()) << "the queue is rebuilt from the list";
    EXPECT_EQ(1u, App.DeferredFilePaths.size());
}

// Records whose files an earlier record of the list moves or removes are decided on those files as the earlier
// decision left them, as when every record was hashed at its turn. A large current file leads each list: it holds
// the decisions up while the records after it could be hashed ahead.
TEST_F(ManifestEvaluationTest, LaterRecordsSeeWhatEarlierDecisionsDid)
{
    const std::string lead(16 << 20, 'L');
    WriteFile(Disk("lead.bin"), lead);
    const std::string gone = "(absent)";
    const std::string moved = "its complete .tmp was moved into place", current = "current",
                      missing = "missing: queued for download", outdated = "outdated: queued for download",
                      outdatedStale = "outdated, its stale .tmp removed: queued for download";
    struct CCase {
        const char* Name;
        std::map<std::string, std::string> Before; // in the case's folder
        std::vector<std::string> Listed;           // each listed with NewMd5
        std::vector<std::string> Verdicts;
        std::map<std::string, std::string> After;
        std::vector<std::string> Queued;
    };
    const std::vector<CCase> cases = {
        {"a duplicate after the record that moved its .tmp into place", {{"a.dll", "old"}, {"a.dll.tmp", NewContent}},
         {"a.dll", "a.dll"}, {moved, current}, {{"a.dll", NewContent}, {"a.dll.tmp", gone}}, {}},
        {"a duplicate after the record that removed its stale .tmp", {{"a.dll", "old"}, {"a.dll.tmp", "half"}},
         {"a.dll", "a.dll"}, {outdatedStale, outdated}, {{"a.dll", "old"}, {"a.dll.tmp", gone}}, {"a.dll", "a.dll"}},
        {"a duplicate spelled with backslashes", {{"sub/a.dll", "old"}, {"sub/a.dll.tmp", NewContent}},
         {"sub/a.dll", "sub\\a.dll"}, {moved, current}, {{"sub/a.dll", NewContent}, {"sub/a.dll.tmp", gone}}, {}},
        {"a .tmp listed after its file", {{"a.dll", "old"}, {"a.dll.tmp", NewContent}}, {"a.dll", "a.dll.tmp"},
         {moved, missing}, {{"a.dll", NewContent}, {"a.dll.tmp", gone}}, {"a.dll.tmp"}},
        {"a .tmp listed before its file",
         {{"a.dll", "old"}, {"a.dll.tmp", "other"}, {"a.dll.tmp.tmp", NewContent}}, {"a.dll.tmp", "a.dll"},
         {moved, moved}, {{"a.dll", NewContent}, {"a.dll.tmp", gone}, {"a.dll.tmp.tmp", gone}}, {}},
        {"a .tmp made by the record before its file", {{"a.dll", "old"}, {"a.dll.tmp.tmp", NewContent}},
         {"a.dll.tmp", "a.dll"}, {moved, moved}, {{"a.dll", NewContent}, {"a.dll.tmp", gone}, {"a.dll.tmp.tmp", gone}},
         {}},
#ifdef _WIN32 // one file to Windows, whatever the letter case and with trailing dots dropped
        {"a .tmp made by the record before its file in other letters",
         {{"a.dll", "old"}, {"a.dll.tmp.tmp", NewContent}}, {"a.dll.tmp", "A.DLL"}, {moved, moved},
         {{"a.dll", NewContent}, {"a.dll.tmp", gone}, {"a.dll.tmp.tmp", gone}}, {}},
        {"a duplicate with a trailing dot, whose .tmp is another file", {{"a.dll.tmp", NewContent}},
         {"a.dll", "a.dll."}, {moved, current}, {{"a.dll", NewContent}, {"a.dll.tmp", gone}}, {}},
#else
        {"a file of its own in other letters", {{"a.dll", "old"}, {"a.dll.tmp.tmp", NewContent}},
         {"a.dll.tmp", "A.DLL"}, {moved, missing}, {{"a.dll", "old"}, {"a.dll.tmp", NewContent}, {"A.DLL", gone}},
         {"A.DLL"}},
#endif
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        const CCase& test = cases[c];
        const std::string folder = "case" + std::to_string(c) + "/";
        MakeDirectory(Disk(folder));
        MakeDirectory(Disk(folder + "sub"));
        for (const auto& file : test.Before)
            WriteFile(Disk(folder + file.first), file.second);
        std::vector<CFileRecord> records = {{Md5Hex(lead, false), In("lead.bin")}};
        std::vector<std::string> expectedEvents;
        size_t expectedCurrent = 1; // the lead
        for (size_t i = 0; i < test.Listed.size(); ++i) {
            records.push_back({NewMd5, In(folder + test.Listed[i])});
            if (test.Verdicts[i] == current)
                ++expectedCurrent;
            else
                expectedEvents.push_back(FileEvent(In(folder + test.Listed[i]), test.Verdicts[i]));
        }
        std::vector<std::string> expectedQueue;
        for (const std::string& path : test.Queued)
            expectedQueue.push_back(In(folder + path));

        CLogEvents log;
        // Every case that leaves nothing to download has placed a complete .tmp.
        EXPECT_EQ(expectedQueue.empty() ? EVALUATION_PLACED : EVALUATION_WORK, Evaluate(List(records))) << test.Name;
        EXPECT_EQ(expectedQueue, Queued()) << test.Name;
        EXPECT_TRUE(App.DeferredFilePaths.empty()) << test.Name;
        EXPECT_EQ(expectedEvents, log.FileEvents()) << test.Name;
        EXPECT_EQ(expectedCurrent, log.CurrentFiles()) << test.Name;
        for (const auto& file : test.After)
            if (file.second == gone)
                EXPECT_FALSE(PathExists(Disk(folder + file.first))) << test.Name << ": " << file.first;
            else
                EXPECT_EQ(file.second, ReadFileText(Disk(folder + file.first))) << test.Name << ": " << file.first;
    }
}

#ifndef _WIN32
// A folder reached under two names through a link: no spelling shows that the two records name one file, so the
// later one may be hashed ahead. The earlier decision moves the shared .tmp away, and the later record is decided
// on the files as that left them.
TEST_F(ManifestEvaluationTest, FileReachedThroughALinkedFolder)
{
    const std::string lead(16 << 20, 'L');
    WriteFile(Disk("lead.bin"), lead);
    MakeDirectory(Disk("real"));
    WriteFile(Disk("real/a.dll"), "old");
    WriteFile(Disk("real/a.dll.tmp"), NewContent);
    std::filesystem::create_directory_symlink("real", Disk("link"));
    CLogEvents log;
    EXPECT_EQ(EVALUATION_PLACED, Evaluate(List({{Md5Hex(lead, false), In("lead.bin")}, {NewMd5, In("real/a.dll")},
                                {NewMd5, In("link/a.dll")}})));
    EXPECT_TRUE(App.DeferredFilePaths.empty());
    EXPECT_EQ((std::vector<std::string>{FileEvent(In("real/a.dll"), "its complete .tmp was moved into place")}),
              log.FileEvents());
    EXPECT_EQ(2u, log.CurrentFiles()) << "the lead, and the file through the link";
    EXPECT_EQ(NewContent, ReadFileText(Disk("real/a.dll")));
}
#endif

// A list of every kind of record, longer than the stretch hashed ahead and with larger files among small ones,
// is decided as one record at a time would decide it: the same queue in list order with every record's own
// fields, the same files left, and one log line per file in list order.
TEST_F(ManifestEvaluationTest, ManyFilesAreDecidedInListOrder)
{
    enum { Current, CurrentStaleTemp, CompleteTemp, StaleTemp, Missing, MissingCompleteTemp, Kinds };
    const int count = 2100;
    std::vector<CFileRecord> records;
    std::vector<std::string> expectedEvents, expectedUrls, expectedContent(count);
    size_t expectedCurrent = 0;
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        std::string content = "content " + std::to_string(i) + " ";
        content.resize(i % 300 == 7 ? 2u << 20 : 100u + static_cast<unsigned>(i) * 37u % 2000u, static_cast<char>(i));
        records.push_back({Md5Hex(content, false), In(name)});
        const int kind = i % Kinds;
        if (kind == Current || kind == CurrentStaleTemp)
            WriteFile(Disk(name), content);
        if (kind == CompleteTemp || kind == StaleTemp)
            WriteFile(Disk(name), "old " + std::to_string(i));
        if (kind == CompleteTemp || kind == MissingCompleteTemp)
            WriteFile(Disk(name + ".tmp"), content);
        if (kind == CurrentStaleTemp || kind == StaleTemp)
            WriteFile(Disk(name + ".tmp"), "stale " + std::to_string(i));
        const char* const verdicts[Kinds] = {"current", "current", "its complete .tmp was moved into place",
                                             "outdated, its stale .tmp removed: queued for download",
                                             "missing: queued for download", "its complete .tmp was moved into place"};
        if (kind == Current || kind == CurrentStaleTemp)
            ++expectedCurrent;
        else
            expectedEvents.push_back(FileEvent(In(name), verdicts[kind]));
        if (kind == StaleTemp || kind == Missing)
            expectedUrls.push_back("http://x/" + std::to_string(i));
        expectedContent[static_cast<size_t>(i)] =
            kind == StaleTemp ? "old " + std::to_string(i) : kind == Missing ? std::string() : content;
    }
    CLogEvents log;
    EXPECT_EQ(1, Evaluate(List(records)));
    std::vector<std::string> urls;
    for (const UpdateFileEntry& entry : App.DownloadList) {
        urls.push_back(entry.Url);
        EXPECT_EQ("n" + entry.Url.substr(9), entry.Name);
        EXPECT_EQ(records[std::stoul(entry.Url.substr(9))].Path, entry.Path);
    }
    EXPECT_EQ(expectedUrls, urls);
    EXPECT_TRUE(App.DeferredFilePaths.empty());
    const std::vector<std::string> fileEvents = log.FileEvents();
    EXPECT_EQ(expectedEvents, fileEvents);
    EXPECT_EQ(expectedCurrent, log.CurrentFiles());
    for (int i = 0; i < count; ++i) {
        const std::string name = "f" + std::to_string(i) + ".dat";
        EXPECT_FALSE(PathExists(Disk(name + ".tmp"))) << name;
        EXPECT_EQ(expectedContent[static_cast<size_t>(i)], ReadFileText(Disk(name))) << name;
    }
}

// Files that another program removes while the check runs. Each is decided on what its decision or its digest
// found, so it is current or queued as missing (outdated, when it went between the test for it and its
// reading); every other record is decided as if nothing had happened; and the next check queues all of them.
TEST_F(ManifestEvaluationTest, FilesRemovedWhileTheCheckRuns)
{
    const int count = 300;
    std::vector<CFileRecord> records;
    for (int i = 0; i < count; ++i) {
        std::string content = "content " + std::to_string(i) + " ";
        content.resize(64 << 10, static_cast<char>(i));
        WriteFile(Disk("f" + std::to_string(i)), content);
        records.push_back({Md5Hex(content, false), In("f" + std::to_string(i))});
    }
    const std::string list = List(records);
    CLogEvents log;
    std::thread remover([this] {
        // The odd ones, from the end of the list. Windows refuses to remove a file while the check reads it.
        for (int i = count - 1; i > 0; i -= 2)
            for (const std::string file = Disk("f" + std::to_string(i)); PathExists(file); std::this_thread::yield())
                RemoveFile(file);
    });
    const int result = Evaluate(list);
    remover.join();
    const std::vector<std::string> queued = Queued();
    EXPECT_EQ(queued.empty() ? 0 : 1, result);
    const std::vector<std::string> fileEvents = log.FileEvents();
    ASSERT_EQ(queued.size(), fileEvents.size());
    EXPECT_EQ(static_cast<size_t>(count) - queued.size(), log.CurrentFiles());
    size_t next = 0;
    for (int i = 0; i < count; ++i) {
        const std::string path = In("f" + std::to_string(i));
        if (next < queued.size() && queued[next] == path) {
            const std::string& event = fileEvents[next++];
            EXPECT_EQ(1, i % 2) << path;
            EXPECT_TRUE(event == FileEvent(path, "missing: queued for download") ||
                        event == FileEvent(path, "outdated: queued for download")) << event;
        }
    }
    EXPECT_EQ(queued.size(), next) << "queued once each, in list order";

    std::vector<std::string> removed;
    for (int i = 1; i < count; i += 2)
        removed.push_back(In("f" + std::to_string(i)));
    EXPECT_EQ(1, Evaluate(list));
    EXPECT_EQ(removed, Queued());
}

} // namespace
