// Proxy auto-configuration through WinHTTP, a system DLL: it finds, fetches and runs the script as Windows does.
#include "platform/win32/proxy_script.h"

#include <memory>

#include <windows.h>
#include <winhttp.h>

#include "platform/text_encoding.h"

namespace {

struct CWinHttpClose {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using CWinHttpHandle = std::unique_ptr<void, CWinHttpClose>;

// WinHTTP hands out the texts of WINHTTP_PROXY_INFO from GlobalAlloc.
struct CGlobalFree {
    void operator()(wchar_t* text) const { GlobalFree(text); }
};
using CGlobalText = std::unique_ptr<wchar_t, CGlobalFree>;

// A script that takes long must not eat the check's own 15 seconds.
const int ScriptTimeoutMilliseconds = 5000;

} // namespace

bool ProxyFromScript(const std::string& url, bool autoDetect, const std::string& scriptUrl, std::string* proxyList,
                     std::string* bypassList)
{
    const CWinHttpHandle session(WinHttpOpen(L"update.exe", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                             WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return false;
    WinHttpSetTimeouts(session.get(), ScriptTimeoutMilliseconds, ScriptTimeoutMilliseconds, ScriptTimeoutMilliseconds,
                       ScriptTimeoutMilliseconds);
    const std::wstring script = Utf8ToWide(scriptUrl);
    WINHTTP_AUTOPROXY_OPTIONS options = {};
    options.dwFlags = autoDetect ? WINHTTP_AUTOPROXY_AUTO_DETECT : 0;
    options.dwAutoDetectFlags = autoDetect ? WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A : 0;
    if (!script.empty()) {
        options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
    }
    // A script behind a proxy that asks who is there gets the signed-in user, as WinINet's would.
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info = {};
    if (options.dwFlags == 0 || !WinHttpGetProxyForUrl(session.get(), Utf8ToWide(url).c_str(), &options, &info))
        return false;
    const CGlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
    const bool named = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxy;
    *proxyList = named ? WideToUtf8(proxy.get()) : std::string();
    *bypassList = named && bypass ? WideToUtf8(bypass.get()) : std::string();
    return true;
}
