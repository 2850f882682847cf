// The check's proxy on Windows: WinINet's own per-user settings, read through WinINet, so that the check goes
// the way every download goes.
#include "platform/system_proxy.h"

#include <memory>

#include <windows.h>
#include <wininet.h>

#include "platform/proxy_list.h"
#include "platform/text_encoding.h"
#include "platform/win32/proxy_script.h"
#include "support/update_log.h"

namespace {

// WinINet hands out the texts of a per-connection option from GlobalAlloc.
struct CGlobalFree {
    void operator()(wchar_t* text) const { GlobalFree(text); }
};
using CGlobalText = std::unique_ptr<wchar_t, CGlobalFree>;

struct CInternetSettings {
    DWORD Flags = PROXY_TYPE_DIRECT;
    std::string ProxyList, BypassList, ScriptUrl;
};

struct CUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CCurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};
using CCurlText = std::unique_ptr<char, CCurlTextFree>;

struct CProxyChoice {
    std::string Proxy; // libcurl's form; empty: direct
    std::string Reason;
};

std::string TakeText(wchar_t* text)
{
    const CGlobalText owned(text);
    return owned ? WideToUtf8(owned.get()) : std::string();
}

// The LAN settings (no dial-up connection named): what WinINet uses for a request on this machine.
bool ReadInternetSettings(CInternetSettings* settings)
{
    INTERNET_PER_CONN_OPTIONW options[4] = {};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[3].dwOption = INTERNET_PER_CONN_AUTOCONFIG_URL;
    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof list;
    list.dwOptionCount = 4;
    list.pOptions = options;
    DWORD size = sizeof list;
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size))
        return false;
    settings->Flags = options[0].Value.dwValue;
    settings->ProxyList = TakeText(options[1].Value.pszValue);
    settings->BypassList = TakeText(options[2].Value.pszValue);
    settings->ScriptUrl = TakeText(options[3].Value.pszValue);
    return true;
}

bool SchemeAndHost(const std::string& url, std::string* scheme, std::string* host)
{
    const std::unique_ptr<CURLU, CUrlFree> parsed(curl_url());
    char* part = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK)
        return false;
    *scheme = CCurlText(part).get();
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK)
        return false;
    *host = CCurlText(part).get();
    return true;
}

CProxyChoice FromLists(const std::string& proxyList, const std::string& bypassList, const std::string& scheme,
                       const std::string& host, const std::string& source)
{
    if (proxyList.empty())
        return {"", source + " says direct"};
    if (BypassesProxy(bypassList, host))
        return {"", host + " is on the bypass list of " + source};
    const std::string proxy = ProxyForScheme(proxyList, scheme);
    return {proxy, proxy.empty() ? source + " names no proxy for " + scheme : source};
}

// WinINet's order: a script (named or found on the network) first, the manual proxy where no script answers.
CProxyChoice ChooseProxy(const CInternetSettings& settings, const std::string& url)
{
    std::string scheme, host;
    if (!SchemeAndHost(url, &scheme, &host))
        return {"", "the address cannot be read"};
    const bool autoDetect = (settings.Flags & PROXY_TYPE_AUTO_DETECT) != 0;
    const std::string script = (settings.Flags & PROXY_TYPE_AUTO_PROXY_URL) ? settings.ScriptUrl : std::string();
    std::string proxyList, bypassList;
    if ((autoDetect || !script.empty()) && ProxyFromScript(url, autoDetect, script, &proxyList, &bypassList))
        return FromLists(proxyList, bypassList, scheme, host,
                         script.empty() ? "the script found on the network" : "the script " + ProxyForLog(script));
    if ((settings.Flags & PROXY_TYPE_PROXY) && !settings.ProxyList.empty())
        return FromLists(settings.ProxyList, settings.BypassList, scheme, host, "the manual proxy setting");
    return {"", autoDetect || !script.empty() ? "no proxy script answered and no manual proxy is set"
                                              : "no proxy is set"};
}

} // namespace

void UseSystemProxy(CURL* handle, const std::string& url)
{
    CInternetSettings settings;
    if (!ReadInternetSettings(&settings)) {
        LogEvent("check: the system's proxy settings cannot be read (" + std::to_string(GetLastError()) +
                 "); connecting directly");
        settings = CInternetSettings();
    }
    const CProxyChoice choice = ChooseProxy(settings, url);
    // Set even when empty: an empty proxy is a direct connection, whatever the environment says.
    curl_easy_setopt(handle, CURLOPT_PROXY, choice.Proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    if (!choice.Proxy.empty()) {
        // A proxy that asks who is there gets the signed-in user's Windows credentials, as WinINet gives them.
        curl_easy_setopt(handle, CURLOPT_PROXYAUTH, CURLAUTH_NEGOTIATE | CURLAUTH_NTLM);
        curl_easy_setopt(handle, CURLOPT_PROXYUSERPWD, ":");
    }
    LogEvent("check: " + (choice.Proxy.empty() ? std::string("direct") : "through " + ProxyForLog(choice.Proxy)) +
             " (" + choice.Reason + ")");
}
