// The shared steps of the end-to-end tests.
#include "e2e/updater_fixture.h"

#include <filesystem>

#include "platform/module_path.h"

const wchar_t* const UpdaterWindowClass = L"UpdaterWindow";
const wchar_t* const UpdaterTitle = L"在线更新系统";
const std::string ClientCommand = "\"kq.exe\" --handle-update-request\n";

void UpdateExeTest::SetUp()
{
    namespace fs = std::filesystem;
    fs::copy_file(BuiltUpdater(), Updater());
    PlaceClientStub(Dir.Path());
    fs::create_directories(ArtifactDir());
}

std::string UpdateExeTest::BuiltUpdater()
{
    return (std::filesystem::path(ExeDirectory()).parent_path() / "src" / "update.exe").string();
}

std::string UpdateExeTest::ArtifactDir()
{
    return ExeDirectory() + "\\artifacts";
}

HWND WaitForCheckResult(CProcess& updater, const std::wstring& found)
{
    HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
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

void CloseAsTheUser(CProcess& updater, HWND window, const std::string& clientFolder)
{
    PostMessageW(window, WM_CLOSE, 0, 0);
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(20000, &code));
    EXPECT_EQ(0u, code);
    EXPECT_EQ(ClientCommand, WaitForClientRecord(clientFolder));
    std::filesystem::remove(clientFolder + "\\kq_started.txt");
}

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
