// Start-up questions on Windows, including the WebView2 runtime's version query.
#include "platform/startup_environment.h"

#include <windows.h>
#include <shellapi.h>

namespace {

const wchar_t* const RuntimeClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The runtime's registered version ("pv"), or the empty text when it is not registered there.
std::wstring RegisteredVersion(HKEY root, REGSAM view)
{
    wchar_t version[64] = {};
    DWORD size = sizeof version - sizeof(wchar_t);
    if (RegGetValueW(root, RuntimeClientKey, L"pv", RRF_RT_REG_SZ | view, nullptr, version, &size) != ERROR_SUCCESS)
        return std::wstring();
    return version;
}

} // namespace

// The loader's version query for the Evergreen runtime, as the start-up uses it: S_OK with a version text the
// caller frees with CoTaskMemFree when the runtime is registered for the machine (32-bit view) or the user.
extern "C" HRESULT GetAvailableCoreWebView2BrowserVersionString(const wchar_t*, wchar_t** versionInfo)
{
    *versionInfo = nullptr;
    const std::pair<HKEY, REGSAM> places[] = {{HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY},
                                              {HKEY_CURRENT_USER, 0}};
    for (const auto& place : places) {
        std::wstring version = RegisteredVersion(place.first, place.second);
        if (version.empty() || version == L"0.0.0.0")
            continue;
        size_t bytes = (version.size() + 1) * sizeof(wchar_t);
        *versionInfo = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
        if (!*versionInfo)
            return E_OUTOFMEMORY;
        CopyMemory(*versionInfo, version.c_str(), bytes);
        return S_OK;
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

bool EntryExists(const char* name)
{
    DWORD attributes = GetFileAttributesA(name);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    // A link or junction counts only when what it points to exists.
    HANDLE target = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (target == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(target);
    return true;
}

bool WebViewRuntimePresent()
{
    wchar_t* version = nullptr;
    HRESULT result = GetAvailableCoreWebView2BrowserVersionString(nullptr, &version);
    bool present = result == S_OK && version != nullptr;
    if (version)
        CoTaskMemFree(version);
    return present;
}

bool AskOkCancel(const wchar_t* text, const wchar_t* caption)
{
    return MessageBoxW(nullptr, text, caption, MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

void OpenWithShell(const std::string& path)
{
    ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
