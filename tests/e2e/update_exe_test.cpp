// The real update.exe under Wine: start-up paths, one updater per folder, the window as a user and automation
// see it, and the faults of a whole update (a server gone mid-run, a target in use) against the loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "download/pending_update_record.h"
#include "e2e/updater_fixture.h"
#include "platform/module_path.h"
#include "platform/text_encoding.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"

namespace {

namespace fs = std::filesystem;

std::string ReadPath(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A rectangle of the layout (pixels at 96 DPI) on a display of another scale, as the window's layout scales it.
RECT Scaled(const RECT& rect, int dpi)
{
    const auto scale = [dpi](LONG v) { return static_cast<LONG>((v * dpi + 48) / 96); };
    return RECT{scale(rect.left), scale(rect.top), scale(rect.right), scale(rect.bottom)};
}

POINT Centre(const RECT& rect)
{
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

std::string Text(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The window on displays at 100, 150 and 200 % (one start each): the same window at every scale, each control's
// rectangle its rectangle at 96 DPI scaled, the mouse finding the close button and the body where they are
// shown, and a screenshot of each in the artifacts to look at. At 96 DPI the close button is pressed as a screen
// reader presses it, elsewhere clicked with the mouse.
TEST_F(UpdateExeTest, WindowAtEveryDisplayScaleClosedByItsButton)
{
    // The layout's controls at 96 DPI, in the window's client area.
    const std::map<int, RECT> controls = {{1, {6, 34, 414, 64}},   {2, {6, 99, 246, 132}}, {3, {246, 99, 474, 132}},
                                          {4, {6, 132, 246, 165}}, {5, {246, 132, 474, 165}}, {6, {6, 64, 474, 94}},
                                          {7, {414, 34, 474, 59}}, {8, {449, 1, 479, 28}}};
    const struct {
        int Dpi;
        bool ClickedWithTheMouse;
    } scales[] = {{96, false}, {144, true}, {192, true}};
    CRuntimeRegistration runtime;
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Stall(); }, DefaultPort);
    ASSERT_GT(server.Port(), 0);
    for (const auto& scale : scales) {
        SCOPED_TRACE(std::to_string(scale.Dpi) + " DPI");
        const CDisplayScale display(scale.Dpi);
        CProcess updater(Updater(), Dir.Path());
        HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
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
        EXPECT_EQ(Scaled(RECT{0, 0, 480, 180}, scale.Dpi).right, rect.right - rect.left);
        EXPECT_EQ(Scaled(RECT{0, 0, 480, 180}, scale.Dpi).bottom, rect.bottom - rect.top);
        for (const auto& control : controls)
            EXPECT_EQ(Text(Scaled(control.second, scale.Dpi)), Text(ChildRect(window, control.first)))
                << "control " << control.first;
        Sleep(300);
        EXPECT_TRUE(SaveScreenshot(window, ArtifactDir() + "\\window-" + std::to_string(scale.Dpi) + "dpi.png"));

        // The body drags the window, texts let the mouse through to it, and the close button takes it.
        POINT onText = Centre(Scaled(controls.at(1), scale.Dpi));
        POINT onClose = Centre(Scaled(controls.at(8), scale.Dpi));
        EXPECT_EQ(GetDlgItem(window, 1), ChildWindowFromPointEx(window, onText, CWP_SKIPINVISIBLE));
        EXPECT_EQ(GetDlgItem(window, 8), ChildWindowFromPointEx(window, onClose, CWP_SKIPINVISIBLE));
        ClientToScreen(window, &onText);
        ClientToScreen(window, &onClose);
        const LPARAM textAt = MAKELPARAM(onText.x, onText.y), closeAt = MAKELPARAM(onClose.x, onClose.y);
        EXPECT_EQ(HTTRANSPARENT, SendMessageW(GetDlgItem(window, 1), WM_NCHITTEST, 0, textAt));
        EXPECT_EQ(HTCAPTION, SendMessageW(window, WM_NCHITTEST, 0, textAt));
        EXPECT_EQ(HTCLIENT, SendMessageW(GetDlgItem(window, 8), WM_NCHITTEST, 0, closeAt));

        if (scale.ClickedWithTheMouse)
            ClickAt(onClose);
        else
            SendMessageW(GetDlgItem(window, 8), BM_CLICK, 0, 0);
        DWORD code = 1;
        ASSERT_TRUE(updater.WaitForExit(20000, &code));
        EXPECT_EQ(0u, code);
        EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
        std::filesystem::remove(Dir.File("kq_started.txt"));
    }
}

TEST_F(UpdateExeTest, PendingHandOffStartsTheClientAndNothingElse)
{
    CRuntimeRegistration runtime;
    fs::create_directory(Dir.File("update.exe.tmp")); // a folder counts as present too
    ASSERT_TRUE(WritePendingUpdateRecord(Dir.Path(), Dir.File("update.exe.tmp"), Updater(), Md5Hex("next", false)));
    CProcess updater(Updater(), Dir.Path());
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
}

// What the file's properties show, read as Windows reads them: the project's version and the product's name.
TEST_F(UpdateExeTest, FilePropertiesShowTheProjectVersion)
{
    const std::wstring path = Utf8ToWide(BuiltUpdater());
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwFileVersionLS));
    EXPECT_EQ(UPDATER_VERSION, version);
    const auto text = [&](const wchar_t* name) {
        wchar_t* value = nullptr;
        const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
        return VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) && value
                   ? WideToUtf8(value)
                   : std::string();
    };
    EXPECT_EQ(UPDATER_VERSION, text(L"FileVersion"));
    EXPECT_EQ(UPDATER_VERSION, text(L"ProductVersion"));
    EXPECT_EQ(UPDATER_PRODUCT_NAME, text(L"ProductName"));
    EXPECT_EQ("update.exe", text(L"OriginalFilename"));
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

// A build without the runtime gate updates on a machine without the runtime: no question, the window opens.
TEST_F(UpdateExeTest, BuildWithoutTheGateOpensTheWindowWithoutTheRuntime)
{
    fs::copy_file(ExeDirectory() + "\\update_ungated.exe", Updater(), fs::copy_options::overwrite_existing);
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Stall(); }, DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(nullptr, FindWindowW(L"#32770", L"缺少运行时"));
    CloseAsTheUser(updater, window, Dir.Path());
}

// A start whose window cannot be made (seen where the desktop came up late; here a build without the window's
// layout) asks the server nothing, starts the client as every other end does, and ends by itself.
TEST_F(UpdateExeTest, WindowThatCannotBeMadeStillStartsTheClient)
{
    CRuntimeRegistration runtime;
    fs::copy_file(ExeDirectory() + "\\update_nowindow.exe", Updater(), fs::copy_options::overwrite_existing);
    std::atomic<int> asked{0};
    CHttpTestServer server([&asked](const CHttpRequest&, CHttpConnection& c) {
        ++asked;
        c.Respond(200, Answer({}));
    }, DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code)) << "no loop may wait on a window that is not there";
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path()));
    EXPECT_EQ(0, asked.load());
    const std::string log = ReadFileText(Dir.File("update.log"));
    EXPECT_NE(std::string::npos, log.find("the update window could not be made from its layout: no update this start\n"))
        << log;
    EXPECT_NE(std::string::npos, log.find("client started: kq.exe --handle-update-request\n")) << log;
    EXPECT_NE(std::string::npos, log.find("update.exe ended\n")) << log;
}

// A first start over a large install hashes for a long time: from its second second on the status line counts
// the files and bytes checked, the window answers, and closing it ends the program at once, the client started,
// however much is left to hash.
TEST_F(UpdateExeTest, LongCheckShowsItsProgressAndClosesAtAnyTime)
{
    CRuntimeRegistration runtime;
    // Eight files of 1 GiB, sparse (nothing on disk), whose listed digest is another content's: each is hashed
    // whole. Far more than the check gets through before the window is closed.
    const int files = 8;
    const int64_t size = int64_t{1} << 30;
    std::string records;
    for (int i = 0; i < files; ++i) {
        const std::string name = "big" + std::to_string(i) + ".pak";
        HANDLE file = CreateFileA(Dir.File(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        LARGE_INTEGER end;
        end.QuadPart = size;
        EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
        CloseHandle(file);
        records += (i ? "," : "") + std::string(R"({"MD5":")") + Md5Hex("another", false) +
                   R"(","Url":"http://127.0.0.1:7777/files/)" + name + R"(","Name":")" + name + R"(","Path":")" +
                   name + R"(","Update":0,"Size":)" + std::to_string(size) + "}";
    }
    const std::string answer = R"({"BaseRequest":{"success":1},"ResultData":{"File":[)" + records + "]}}";
    CHttpTestServer server([answer](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, answer); }, DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    ASSERT_NE(nullptr, window) << ReadFileText(Dir.File("update.log"));
    const std::wstring counting = L"正在检查本地文件 (";
    std::wstring shown;
    for (int i = 0; i < 1200 && shown.compare(0, counting.size(), counting) != 0; ++i, Sleep(50))
        shown = ChildText(window, 1);
    ASSERT_EQ(counting, shown.substr(0, counting.size())) << WideToUtf8(shown);
    // "(k\8) x/8192 MB", k of the files decided and x their megabytes.
    const size_t slash = shown.find(L'\\'), close = shown.find(L") ");
    ASSERT_TRUE(slash != std::wstring::npos && close != std::wstring::npos) << WideToUtf8(shown);
    const int checked = std::stoi(shown.substr(counting.size(), slash - counting.size()));
    EXPECT_GE(checked, 1);
    EXPECT_LT(checked, files) << "the check must still be hashing when the window is closed";
    EXPECT_EQ(std::to_wstring(files), shown.substr(slash + 1, close - slash - 1));
    EXPECT_EQ(std::to_wstring(checked * 1024) + L"/" + std::to_wstring(files * 1024) + L" MB", shown.substr(close + 2));
    DWORD_PTR result = 0;
    EXPECT_NE(0, SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) << "responsive";
    Sleep(300);
    SaveScreenshot(window, ArtifactDir() + "\\check-progress.png");
    CloseAsTheUser(updater, window, Dir.Path());
    const std::string log = ReadFileText(Dir.File("update.log"));
    EXPECT_NE(std::string::npos, log.find("update.exe ended (a worker thread was still finishing)")) << log;
}

// Answers no update server sends: an error page, and brackets nested far past any file list, as the whole
// answer or as the file list inside it. The window shows the failure, stays responsive, and the client starts
// when it is closed.
TEST_F(UpdateExeTest, HostileAnswersShowTheFailure)
{
    CRuntimeRegistration runtime;
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::vector<std::pair<std::string, std::wstring>> cases = {
        {"<html>Bad Gateway</html>", L"解析更新数据失败!"},
        {deep, L"解析更新数据失败!"},
        {R"({"BaseRequest":{"success":1},"ResultData":")" + deep + "\"}", L"解析更新信息失败!"}};
    for (const auto& hostile : cases) {
        const std::string answer = hostile.first;
        CHttpTestServer server([answer](const CHttpRequest&, CHttpConnection& c) { c.Respond(502, answer); },
                               DefaultPort);
        CProcess updater(Updater(), Dir.Path());
        HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(WaitForChildText(window, 1, hostile.second, 20000)) << answer.substr(0, 30);
        EXPECT_FALSE(ChildVisible(window, 7));
        DWORD_PTR result = 0;
        EXPECT_NE(0, SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) << "responsive";
        CloseAsTheUser(updater, window, Dir.Path());
    }
}

// Under ANSI code page 65001 the listed names are the file names, among them one code page 936 could not
// write (한): every file lands where the list says, none in "<folder>\.tmp".
TEST_F(UpdateExeTest, Utf8CodePageInstallsUnderTheListedNames)
{
    CRuntimeRegistration runtime;
    // The same program, built with the active code page UTF-8 in its manifest.
    fs::copy_file(ExeDirectory() + "\\update_utf8.exe", Updater(), fs::copy_options::overwrite_existing);
    const std::string answer =
        R"({"BaseRequest":{"success":1},"ResultData":{"File":[)"
        R"({"MD5":")" + Md5Hex("korean", false) + R"(","Url":"http://127.0.0.1:7777/1","Name":"한.txt",)"
        R"("Path":"数据\\한.txt","Update":0},)"
        R"({"MD5":")" + Md5Hex("chinese", false) + R"(","Url":"http://127.0.0.1:7777/2","Name":"说明.txt",)"
        R"("Path":"数据\\说明.txt","Update":0}]}})";
    CHttpTestServer server([answer](const CHttpRequest& request, CHttpConnection& c) {
        if (request.Target == "/get/update/patch")
            return c.Respond(200, answer);
        c.Respond(200, request.Target == "/1" ? "korean" : "chinese");
    }, DefaultPort);
    CProcess updater(Updater(), Dir.Path());
    std::wstring last;
    RunToTheEnd(updater, L"检测到客户端有文件需要更新(0\\2)", &last);
    EXPECT_EQ(L"文件更新完毕(2\\2)", last);
    const fs::path folder = fs::path(Dir.Path()) / fs::u8path("数据");
    EXPECT_EQ("korean", ReadPath(folder / fs::u8path("한.txt")));
    EXPECT_EQ("chinese", ReadPath(folder / fs::u8path("说明.txt")));
    EXPECT_FALSE(fs::exists(Dir.File(".tmp")));
    EXPECT_FALSE(fs::exists(folder / ".tmp"));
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

// Every entry under a folder but update.log, with its size and the time it last changed.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const std::string& folder)
{
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() != "update.log")
            entries[entry.path().string()] = {entry.is_regular_file() ? entry.file_size() : 0,
                                              entry.last_write_time()};
    return entries;
}

// The lines a log holds past its first bytes.
std::vector<std::string> LinesAfter(const std::string& path, size_t start)
{
    std::istringstream text(ReadFileText(path).substr(start));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Starts update.exe a second time in the folder of the first, whose window is behind another or minimised: the
// second ends by itself, the first's window is restored and in front, and no file but the log has changed.
void ExpectHandOverToTheFirst(const std::string& folder, const CProcess& first, HWND window)
{
    const auto before = Snapshot(folder);
    const std::string log = folder + "\\update.log";
    const size_t logSize = ReadFileText(log).size();
    CProcess second(folder + "\\update.exe", folder);
    DWORD code = 1;
    ASSERT_TRUE(second.WaitForExit(20000, &code)) << "the second start must end by itself";
    EXPECT_EQ(0u, code);
    for (int i = 0; i < 100 && (IsIconic(window) || GetForegroundWindow() != window); ++i) // asynchronous
        Sleep(20);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(window, GetForegroundWindow());
    EXPECT_EQ(before, Snapshot(folder)) << "the second start changed a file";
    const std::vector<std::string> lines = LinesAfter(log, logSize);
    ASSERT_EQ(1u, lines.size()) << testing::PrintToString(lines);
    EXPECT_NE(std::string::npos, lines[0].find("another updater is running in this folder (process " +
                                                std::to_string(first.Id()) + "): its window is brought forward"))
        << lines[0];
}

// A second start in the folder (a double click too many) brings the first's window forward, from behind another
// program or out of the task bar, and ends at once; the first goes on and starts the client once.
TEST_F(UpdateExeTest, SecondStartInTheFolderBringsTheFirstForward)
{
    CRuntimeRegistration runtime;
    std::atomic<bool> asked{false}, answer{false};
    CHttpTestServer server([&asked, &answer](const CHttpRequest&, CHttpConnection& c) {
        asked = true;
        while (!answer && !c.Stopping()) // the check's answer is held back: the first stays with its window
            Sleep(20);
        c.Respond(200, Answer({}));
    }, DefaultPort);
    CProcess first(Updater(), Dir.Path());
    HWND window = WaitForWindow(first.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    ASSERT_NE(nullptr, window);
    for (int i = 0; i < 1000 && !asked; ++i) // from then on the first writes nothing until the answer comes
        Sleep(20);
    ASSERT_TRUE(asked);
    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "minimised" : "behind another program");
        const CForegroundStandIn other;
        if (minimised)
            ShowWindow(window, SW_MINIMIZE);
        ASSERT_EQ(minimised, IsIconic(window) != FALSE);
        ASSERT_EQ(other.Window(), GetForegroundWindow());
        ExpectHandOverToTheFirst(Dir.Path(), first, window);
    }

    answer = true; // nothing to update: the first closes and starts the client
    DWORD code = 1;
    ASSERT_TRUE(first.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(Dir.Path())) << "the client started exactly once";
}

// Updaters in two folders are two clients' own: the second shows its window beside the first's.
TEST_F(UpdateExeTest, UpdaterInAnotherFolderRunsBesideTheFirst)
{
    CRuntimeRegistration runtime;
    CHttpTestServer server([](const CHttpRequest&, CHttpConnection& c) { c.Stall(); }, DefaultPort);
    CTempDir otherClient;
    fs::copy_file(BuiltUpdater(), otherClient.File("update.exe"));
    PlaceClientStub(otherClient.Path());
    CProcess first(Updater(), Dir.Path());
    HWND window = WaitForWindow(first.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    ASSERT_NE(nullptr, window);
    CProcess other(otherClient.File("update.exe"), otherClient.Path());
    HWND otherWindow = WaitForWindow(other.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    ASSERT_NE(nullptr, otherWindow);
    CloseAsTheUser(other, otherWindow, otherClient.Path());
    CloseAsTheUser(first, window, Dir.Path());
}

} // namespace
