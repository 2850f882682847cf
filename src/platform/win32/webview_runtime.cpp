// The WebView2 runtime's presence, read from the version its installer registers.
#include "platform/webview_runtime.h"

#include <string>

#include <windows.h>

namespace {

// The Evergreen runtime's client key, under which its installer keeps the installed version ("pv").
const wchar_t* const RuntimeClientKey =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The registered version in one place, or the empty text when it is not registered there.
std::wstring RegisteredRuntimeVersion(HKEY root, REGSAM view)
{
    wchar_t version[64] = {};
    DWORD size = sizeof version - sizeof(wchar_t);
    if (RegGetValueW(root, RuntimeClientKey, L"pv", RRF_RT_REG_SZ | view, nullptr, version, &size) != ERROR_SUCCESS)
        return std::wstring();
    return version;
}

} // namespace

// A machine-wide install registers in the 32-bit view, a per-user one under the user's hive; an uninstalled
// runtime may leave its key behind with the version 0.0.0.0.
bool WebViewRuntimePresent()
{
    const std::wstring versions[] = {RegisteredRuntimeVersion(HKEY_LOCAL_MACHINE, RRF_SUBKEY_WOW6432KEY),
                                     RegisteredRuntimeVersion(HKEY_CURRENT_USER, 0)};
    for (const std::wstring& version : versions)
        if (!version.empty() && version != L"0.0.0.0")
            return true;
    return false;
}
