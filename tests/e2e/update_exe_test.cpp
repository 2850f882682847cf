// The real update.exe under Wine: start-up paths, the window as a user and automation see it, and whole
// updates against a server on the default base address.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/desktop.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

namespace {

namespace fs = std::filesystem;

const int DefaultPort = 7777;
const wchar_t* const WindowClass = L"UpdaterWindow";
const wchar_t* const Title = L"在线更新系统";
const std::string ClientCommand = "\"kq.exe\" --handle-update-request\n";

class UpdateExeTest : public testing::Test {
protected:
    void SetUp() override
    {
        const fs::path built = fs::path(ExeDirectory()).parent_path() / "src" / "update.exe";
        fs::copy_file(built, Updater());
        PlaceClientStub(Dir.Path());
        fs::create_directory(ArtifactDir());
    }
    std::string Updater() const { return Dir.File("update.exe"); }
    static std::string ArtifactDir() { return ExeDirectory() + "\\artifacts"; }
    std::string ClientRecord() const { return ReadFileText(Dir.File("kq_started.txt")); }

    CTempDir Dir;
};

// The answer of the check endpoint for a list of files served by the same server.
std::string Answer(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string list;
    for (const auto& file : files) {
        std::string name = file.first.substr(file.first.find_last_of('/') + 1);
        list += (list.empty() ? "" : ",") + std::string(R"({"MD5":")") + Md5Hex(file.second, false) +
                R"(","Url":"http://127.0.0.1:7777/files/)" + file.first + R"(","Name":")" + name +
                R"(","Path":")" + file.first + R"(","Update":0})";
    }
    return R"({"BaseRequest":{"success":1},"ResultData":{"File":[)" + list + "]}}";
}

CHttpHandler Serve(const std::string& answer, const std::vector<std::pair<std::string, std::string>>& files)
{
    return [answer, files](const CHttpRequest& request, CHttpConnection& c) {
        if (request.Target == "/get/update/patch")
            return c.Respond(200, answer);
        for (const auto& file : files)
            if (request.Target == "/files/" + file.first)
                return c.Respond(200, file.second);
        c.Respond(404, "missing");
    };
}

// Waits for the window and the check's result with the start button shown; null when either does not come.
HWND WaitForCheckResult(CProcess& updater, const std::wstring& found)
{
    HWND window = WaitForWindow(updater.Id(), WindowClass, Title, 20000);
    if (!window || !WaitForChildText(window, 1, found, 20000))
        return nullptr;
    for (int i = 0; i < 50 && !ChildVisible(window, 7); ++i)
        Sleep(20);
    return ChildVisible(window, 7) ? window : nullptr;
}

void PressStart(HWND window)
{
    SendMessageW(GetDlgItem(window, 7), BM_CLICK, 0, 0);
}

TEST_F(UpdateExeTest, WindowAsShownAndClosedByItsButton)
{
    CRuntimeRegistration runtime;
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Stall(); }, DefaultPort);
    ASSERT_GT(server.Port(), 0);
    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForWindow(updater.Id(), WindowClass, Title, 20000);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(WaitForChildText(window, 1, L"正在连接更新服务器...", 5000));
    EXPECT_EQ(L"已完成：0%", ChildText(window, 2));
    EXPECT_EQ(L"文件大小：", ChildText(window, 3));
    EXPECT_EQ(L"总耗时：", ChildText(window, 4));
    EXPECT_EQ(L"速度：", ChildText(window, 5));
    EXPECT_EQ(L"开始更新", ChildText(window, 7));
    EXPECT_FALSE(ChildVisible(window, 7));
    EXPECT_TRUE(ChildVisible(window, 6));
    EXPECT_TRUE(ChildVisible(window, 8));
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(480, rect.right - rect.left);
    EXPECT_EQ(180, rect.bottom - rect.top);
    Sleep(300);
    EXPECT_TRUE(SaveScreenshot(window, ArtifactDir() + "\\window-connecting.png"));

    SendMessageW(GetDlgItem(window, 8), BM_CLICK, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

TEST_F(UpdateExeTest, PendingHandOffStartsTheClientAndNothingElse)
{
    CRuntimeRegistration runtime;
    WriteFile(Dir.File("update.kq"), "{}");
    fs::create_directory(Dir.File("update.exe.tmp")); // a folder counts as present too
    CProcess updater(Updater(), Dir.Path());
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

TEST_F(UpdateExeTest, MissingRuntimeAsksAndCancelStartsNothing)
{
    CProcess updater(Updater(), Dir.Path());
    HWND question = WaitForWindow(updater.Id(), L"#32770", L"缺少运行时", 20000);
    ASSERT_NE(nullptr, question);
    Sleep(300);
    SaveScreenshot(question, ArtifactDir() + "\\runtime-question.png");
    PostMessageW(question, WM_COMMAND, IDCANCEL, 0);
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
    Sleep(500);
    EXPECT_EQ("", ClientRecord());
}

TEST_F(UpdateExeTest, WholeUpdateFromCheckToClient)
{
    CRuntimeRegistration runtime;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"kq.dll", std::string(300000, 'k')}, {"bin/new/x.dll", "brand new"}, {"same.txt", "same"}};
    WriteFile(Dir.File("kq.dll"), "old");
    WriteFile(Dir.File("same.txt"), "same");
    CHttpTestServer server(Serve(Answer(files), files), DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForCheckResult(updater, L"检测到客户端有文件需要更新(0\\2)");
    ASSERT_NE(nullptr, window);
    Sleep(300);
    EXPECT_TRUE(SaveScreenshot(window, ArtifactDir() + "\\check-result.png"));

    PressStart(window);
    bool summarySeen = false;
    for (int i = 0; i < 1500 && IsWindow(window) && !summarySeen; ++i) {
        summarySeen = ChildText(window, 1) == L"文件更新完毕(2\\2)";
        Sleep(10);
    }
    EXPECT_TRUE(summarySeen);
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(files[0].second, ReadFileText(Dir.File("kq.dll")));
    EXPECT_EQ("brand new", ReadFileText(Dir.File("bin\\new\\x.dll")));
    EXPECT_FALSE(fs::exists(Dir.File("kq.dll.tmp")));
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

TEST_F(UpdateExeTest, NothingToDoClosesAndStartsTheClient)
{
    CRuntimeRegistration runtime;
    const std::vector<std::pair<std::string, std::string>> files = {{"same.txt", "same"}};
    WriteFile(Dir.File("same.txt"), "same");
    CHttpTestServer server(Serve(Answer(files), files), DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

TEST_F(UpdateExeTest, InvalidAnswerShowsTheFailure)
{
    CRuntimeRegistration runtime;
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Respond(502, "<html>Bad Gateway</html>"); },
                           DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForWindow(updater.Id(), WindowClass, Title, 20000);
    ASSERT_NE(nullptr, window);
    EXPECT_TRUE(WaitForChildText(window, 1, L"解析更新数据失败!", 20000));
    EXPECT_FALSE(ChildVisible(window, 7));
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
}

} // namespace

namespace {

// The whole self-update cycle: the run leaves update.exe.tmp and update.kq, the client completes the
// replacement once the updater has ended, and the next start runs the new updater, which finds itself current.
TEST_F(UpdateExeTest, SelfUpdateCompletedByTheClient)
{
    CRuntimeRegistration runtime;
    const std::string newUpdater = ReadFileText(Updater()) + std::string(64, '\0') + "next version";
    const std::vector<std::pair<std::string, std::string>> files = {{"update.exe", newUpdater}};
    CHttpTestServer server(Serve(Answer(files), files), DefaultPort);
    {
        CProcess updater(Updater(), Dir.Path());
        HWND window = WaitForCheckResult(updater, L"检测到客户端有文件需要更新(0\\1)");
        ASSERT_NE(nullptr, window);
        PressStart(window);
        DWORD code = 1;
        ASSERT_TRUE(updater.WaitForExit(30000, &code));
        EXPECT_EQ(0u, code);
    }
    std::string handOff;
    for (int i = 0; i < 200 && handOff.empty(); ++i, Sleep(50))
        handOff = ReadFileText(Dir.File("kq_handoff.txt"));
    EXPECT_EQ("hand-off completed\n", handOff);
    EXPECT_EQ(newUpdater, ReadFileText(Updater()));
    EXPECT_FALSE(fs::exists(Dir.File("update.kq")));
    EXPECT_FALSE(fs::exists(Dir.File("update.exe.tmp")));

    CProcess next(Updater(), Dir.Path()); // the new copy: current, so its window closes by itself
    DWORD code = 1;
    ASSERT_TRUE(next.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
}

} // namespace

namespace {

// Presses the start button once the check has found the given number of files, and waits for the end.
void RunToTheEnd(CProcess& updater, const std::wstring& found, std::wstring* lastStatus)
{
    HWND window = WaitForCheckResult(updater, found);
    ASSERT_NE(nullptr, window);
    PressStart(window);
    for (int i = 0; i < 1500 && IsWindow(window); ++i) {
        const std::wstring text = ChildText(window, 1);
        if (!text.empty())
            *lastStatus = text;
        Sleep(10);
    }
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
}

// The server goes away during the run: the failure is shown, every target stays intact, the next run recovers.
TEST_F(UpdateExeTest, ServerGoneDuringTheRunThenRecovered)
{
    CRuntimeRegistration runtime;
    const std::vector<std::pair<std::string, std::string>> files = {{"a.dll", "new a"}, {"b.dll", "new b"}};
    WriteFile(Dir.File("a.dll"), "old a");
    WriteFile(Dir.File("b.dll"), "old b");
    std::string answer = Answer(files);
    const std::string gone = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/files/b.dll";
    std::string broken = answer;
    broken.replace(broken.find("http://127.0.0.1:7777/files/b.dll"), 33, gone);
    {
        CHttpTestServer server(Serve(broken, files), DefaultPort);
        CProcess updater(Updater(), Dir.Path());
        HWND window = WaitForCheckResult(updater, L"检测到客户端有文件需要更新(0\\2)");
        ASSERT_NE(nullptr, window);
        PressStart(window);
        EXPECT_TRUE(WaitForChildText(window, 1, L"更新文件失败！-2", 20000));
        EXPECT_EQ("old b", ReadFileText(Dir.File("b.dll")));
        PostMessageW(window, WM_CLOSE, 0, 0);
        DWORD code = 1;
        ASSERT_TRUE(updater.WaitForExit(20000, &code));
    }
    EXPECT_EQ("new a", ReadFileText(Dir.File("a.dll")));
    EXPECT_EQ("old b", ReadFileText(Dir.File("b.dll")));

    CHttpTestServer server(Serve(answer, files), DefaultPort);
    CProcess again(Updater(), Dir.Path());
    std::wstring last;
    RunToTheEnd(again, L"检测到客户端有文件需要更新(0\\1)", &last);
    EXPECT_EQ("new b", ReadFileText(Dir.File("b.dll")));
}

// A target held open without delete sharing cannot be replaced: it is not counted, its .tmp stays, and the
// next run's check moves it into place once the file is free.
TEST_F(UpdateExeTest, TargetInUseIsInstalledByTheNextRun)
{
    CRuntimeRegistration runtime;
    const std::vector<std::pair<std::string, std::string>> files = {{"busy.dll", "new busy"}, {"free.dll", "new free"}};
    WriteFile(Dir.File("busy.dll"), "old busy");
    CHttpTestServer server(Serve(Answer(files), files), DefaultPort);
    HANDLE held = CreateFileA(Dir.File("busy.dll").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    {
        CProcess updater(Updater(), Dir.Path());
        std::wstring last;
        RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\2)", &last);
        EXPECT_EQ(L"文件更新完毕(1\\2)", last);
    }
    CloseHandle(held);
    EXPECT_EQ("old busy", ReadFileText(Dir.File("busy.dll")));
    EXPECT_EQ("new busy", ReadFileText(Dir.File("busy.dll.tmp")));
    EXPECT_EQ("new free", ReadFileText(Dir.File("free.dll")));

    CProcess next(Updater(), Dir.Path()); // its check moves the complete .tmp into place; nothing is left to do
    DWORD code = 1;
    ASSERT_TRUE(next.WaitForExit(30000, &code));
    EXPECT_EQ("new busy", ReadFileText(Dir.File("busy.dll")));
    EXPECT_FALSE(fs::exists(Dir.File("busy.dll.tmp")));
}

} // namespace
