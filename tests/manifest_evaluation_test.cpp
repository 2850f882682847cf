// The evaluation of a file list against real files in a fresh folder inside the program folder.
#include <gtest/gtest.h>

#include "check/file_list_budget.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/narrow_text.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

namespace {

const char* const Start = "text:开始处理更新信息...";
const char* const Latest = "text:您的客户端版本为最新版本！";

struct CFileRecord {
    std::string Md5;
    std::string Path; // relative to the program folder
    int Update = 0;
};

class ManifestEvaluationTest : public testing::Test {
protected:
    // A record for a file in this test's folder.
    std::string In(const std::string& name) const { return Dir.Name() + "/" + name; }
    std::string Disk(const std::string& name) const { return Dir.File(name); }

    std::string List(const std::vector<CFileRecord>& records) const
    {
        std::string json = R"({"File":[)";
        for (size_t i = 0; i < records.size(); ++i) {
            std::string path;
            for (char c : records[i].Path)
                path += c == '\\' ? std::string("\\\\") : std::string(1, c);
            json += (i ? "," : "") + std::string(R"({"MD5":")") + records[i].Md5 + R"(","Url":"http://x/)" +
                    std::to_string(i) + R"(","Name":"n)" + std::to_string(i) + R"(","Path":")" + path +
                    R"(","Update":)" + std::to_string(records[i].Update) + "}";
        }
        return json + "]}";
    }

    int Evaluate(const std::string& payload) { return App.EvaluateManifest(payload); }
    std::vector<std::string> Queued() const
    {
        std::vector<std::string> paths;
        for (const UpdateFileEntry& entry : App.DownloadList)
            paths.push_back(entry.Path);
        return paths;
    }

    CTempDir Dir{ExeDirectory()};
    CUiSession Session;
    CWinUpdate App{"http://127.0.0.1:1"};
    CStatusRecorder Recorder{App};
};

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
    EXPECT_EQ(0, Evaluate(List({{NewMd5, In("a.dll")}})));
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

TEST_F(ManifestEvaluationTest, QueuesInListOrderWithEveryField)
{
    WriteFile(Disk("other.dll"), "other");
    EXPECT_EQ(1, Evaluate(List({{NewMd5, In("missing.dll"), 1},
                                {NewMd5, In("other.dll")},
                                {"", In("nothing.dll")},   // no digest, no file: both empty, current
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
    EXPECT_EQ(0, Evaluate(list));
    EXPECT_EQ(NewContent, ReadFileText(Disk("a.dll")));
    EXPECT_FALSE(PathExists(Disk("a.dll.tmp")));
    EXPECT_FALSE(PathExists(Disk("b.dll.tmp")));
    EXPECT_EQ(0, Evaluate(list)) << "the next start finds both current";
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
    EXPECT_EQ(0, Evaluate(List(records)));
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

} // namespace
