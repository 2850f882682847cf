// The shared steps of the end-to-end tests.
#include "e2e/updater_fixture.h"

#include <algorithm>
#include <filesystem>

#include "platform/module_path.h"

// Drives a real updater process through its window while a local HTTP handler plays the update
// server. SetUp gives each test its own folder with a copied updater and the client stub; Answer
// builds the JSON list and Serve returns it along with the file bodies. The window steps then wait
// for the check, press the button and follow the status text until exit. The remaining helpers
// turn paths and log text into the form that assertions compare.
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

std::string Answer(const std::vector<std::pair<std::string, std::string>>& files)
{
    std::string list;
    for (const auto& file : files) {
        // For "data/a.dll" this gives "a.dll"; without a slash, npos + 1 wraps to 0 and the whole
        // path is the name.
        std::string name = file.first.substr(file.first.find_last_of('/') + 1);
        list += (list.empty() ? "" : ",") + std::string(R"({"MD5":")") + Md5Hex(file.second, false) +
                R"(","Url":"http://127.0.0.1:7777/files/)" + file.first + R"(","Name":")" + name +
                R"(","Path":")" + file.first + R"(","Update":0})";
    }
    return R"({"BaseRequest":{"success":1},"ResultData":{"File":[)" + list + "]}}";
}

CHttpHandler Serve(const std::string& answer, const std::vector<std::pair<std::string, std::string>>& files)
{
    // Both arguments are captured by value, so the handler stays valid after the caller's
    // temporaries are gone.
    return [answer, files](const CHttpRequest& request, CHttpConnection& c) {
        if (request.Target == "/get/update/patch")
            return c.Respond(200, answer);
        for (const auto& file : files)
            if (request.Target == "/files/" + file.first)
                return c.Respond(200, file.second);
        c.Respond(404, "missing");
    };
}

HWND WaitForCheckResult(CProcess& updater, const std::wstring& found)
{
    HWND window = WaitForWindow(updater.Id(), UpdaterWindowClass, UpdaterTitle, 20000);
    if (!window || !WaitForChildText(window, 1, found, 20000))
        return nullptr;
    // The result text can appear before the button does, so the button gets about another second
    // (50 polls of 20 ms).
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
    // Starts as a failure, so an exit code that was never filled in cannot pass for 0.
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
        // An empty read, as from a window that is just closing, must not wipe out the last real
        // status.
        if (!text.empty())
            *lastStatus = text;
        Sleep(10);
    }
    DWORD code = 1;
    ASSERT_TRUE(updater.WaitForExit(30000, &code));
    EXPECT_EQ(0u, code);
}

std::string ListPath(const std::string& relative)
{
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string LogPath(const std::string& relative)
{
    std::string quoted;
    // "data/a.dll" becomes data\a.dll in ListPath and data\\a.dll here.
    for (char c : ListPath(relative))
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return quoted;
}

std::string LineAfter(const std::string& log, const std::string& text)
{
    const size_t at = log.find(text);
    if (at == std::string::npos)
        return "(none)";
    const size_t start = at + text.size();
    // On a last line without a newline, the npos-based length is still huge and substr stops at
    // the end of the log.
    std::string rest = log.substr(start, log.find('\n', start) - start);
    if (!rest.empty() && rest.back() == '\r')
        rest.pop_back();
    return rest;
}

std::string WaitForHandOff(const std::string& folder)
{
    std::string handOff;
    // Gives up after about ten seconds and then returns an empty string.
    for (int i = 0; i < 200 && handOff.empty(); ++i, Sleep(50))
        handOff = ReadFileText(folder + "\\kq_handoff.txt");
    return handOff;
}
