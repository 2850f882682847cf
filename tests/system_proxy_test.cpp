// The check under Windows' own proxy settings: written to the registry as the Internet Options dialog writes
// them, read back through WinINet, and always restored, whatever the test's outcome.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <windows.h>
#include <wininet.h>

#include "check/update_check.h"
#include "platform/text_encoding.h"
#include "platform/win32/proxy_script.h"
#include "support/http_test_server.h"

namespace {

const wchar_t* const SettingsKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

struct CRegistryKeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using CRegistryKey = std::unique_ptr<std::remove_pointer_t<HKEY>, CRegistryKeyClose>;

// One value of the per-user Internet Settings as it was: its type and bytes, or nothing when it was absent.
struct CSavedValue {
    std::wstring Name;
    std::optional<std::pair<DWORD, std::vector<BYTE>>> Content;
};

// Sets the proxy values for its lifetime and puts back exactly what was there before, absent values removed.
class CInternetSettingsOverride {
public:
    CInternetSettingsOverride(DWORD enable, const std::string& server, const std::string& bypass)
    {
        HKEY opened = nullptr;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &opened,
                            nullptr) != ERROR_SUCCESS)
            return;
        Key.reset(opened);
        for (const wchar_t* name : {L"ProxyEnable", L"ProxyServer", L"ProxyOverride"})
            Saved.push_back(Save(name));
        RegSetValueExW(Key.get(), L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&enable), sizeof enable);
        SetText(L"ProxyServer", server);
        SetText(L"ProxyOverride", bypass);
        Announce();
    }
    ~CInternetSettingsOverride()
    {
        for (const CSavedValue& value : Saved) {
            if (value.Content)
                RegSetValueExW(Key.get(), value.Name.c_str(), 0, value.Content->first, value.Content->second.data(),
                               static_cast<DWORD>(value.Content->second.size()));
            else
                RegDeleteValueW(Key.get(), value.Name.c_str());
        }
        Announce();
    }
    CInternetSettingsOverride(const CInternetSettingsOverride&) = delete;
    CInternetSettingsOverride& operator=(const CInternetSettingsOverride&) = delete;

    bool Applied() const { return Key != nullptr; }

private:
    CSavedValue Save(const wchar_t* name) const
    {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(Key.get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            return {name, std::nullopt};
        std::vector<BYTE> bytes(size);
        RegQueryValueExW(Key.get(), name, nullptr, &type, bytes.data(), &size);
        return {name, std::make_pair(type, bytes)};
    }
    void SetText(const wchar_t* name, const std::string& text) const
    {
        if (text.empty()) {
            RegDeleteValueW(Key.get(), name);
            return;
        }
        const std::wstring wide = Utf8ToWide(text);
        RegSetValueExW(Key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                       static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    // What the Internet Options dialog does after writing: WinINet drops what it had read before.
    static void Announce()
    {
        InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
        InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    }

    CRegistryKey Key;
    std::vector<CSavedValue> Saved;
};

const char* const UpToDateAnswer = R"({"BaseRequest":{"success":1}})";

// The check's request for each setting, and which server it reached: the proxy (in absolute form) or the update
// server itself. Loopback addresses go direct unless the bypass list says <-loopback>, so the proxied requests
// name a host that only the proxy would ever have to find.
TEST(SystemProxy, CheckGoesWhereTheInternetSettingsSay)
{
    CHttpTestServer proxy([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, UpToDateAnswer); });
    CHttpTestServer origin([](const CHttpRequest&, CHttpConnection& c) { c.Respond(200, UpToDateAnswer); });
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.Port());
    const std::string remote = "http://updates.example.test/get/update/patch", local = origin.Url("/get/update/patch");
    struct Case {
        const char* Name;
        DWORD Enable;
        std::string Server, Bypass, Url;
        bool ThroughProxy;
    };
    const Case cases[] = {
        {"one proxy for all", 1, proxyAddress, "", remote, true},
        {"a proxy per scheme", 1, "https=127.0.0.1:1;http=" + proxyAddress, "", remote, true},
        {"loopback direct", 1, proxyAddress, "", local, false},
        {"loopback taken back", 1, proxyAddress, "<-loopback>", local, true},
        {"on the bypass list", 1, proxyAddress, "<-loopback>;127.0.0.*", local, false},
        {"proxy switched off", 0, proxyAddress, "<-loopback>", local, false},
    };
    for (const Case& c : cases) {
        const size_t proxied = proxy.Requests().size();
        std::string response;
        {
            const CInternetSettingsOverride settings(c.Enable, c.Server, c.Bypass);
            ASSERT_TRUE(settings.Applied());
            EXPECT_TRUE(FetchCheckAnswer(c.Url, &response)) << c.Name;
        }
        EXPECT_EQ(UpToDateAnswer, response) << c.Name;
        const auto seen = proxy.Requests();
        ASSERT_EQ(proxied + (c.ThroughProxy ? 1 : 0), seen.size()) << c.Name;
        if (c.ThroughProxy) {
            EXPECT_EQ(c.Url, seen.back().Target) << c.Name << ": a proxy is asked for the whole address";
        }
    }
}

// A proxy auto-configuration script, fetched and run by WinHTTP: the proxy it names for one address, and none
// for another. Wine's WinINet does not report a script set in the registry, so this part is asked directly.
TEST(SystemProxy, ScriptChoosesTheProxyPerAddress)
{
    const std::string script = "function FindProxyForURL(url, host) {"
                               " return host == \"direct.example.test\" ? \"DIRECT\" : \"PROXY 127.0.0.1:3128\"; }";
    CHttpTestServer server([&](const CHttpRequest&, CHttpConnection& c) {
        c.Respond(200, script, false, "Content-Type: application/x-ns-proxy-autoconfig\r\n");
    });
    std::string proxyList, bypassList;
    ASSERT_TRUE(ProxyFromScript("http://updates.example.test/get/update/patch", false, server.Url("/proxy.pac"),
                                &proxyList, &bypassList));
    EXPECT_EQ("127.0.0.1:3128", proxyList);
    ASSERT_TRUE(ProxyFromScript("http://direct.example.test/get/update/patch", false, server.Url("/proxy.pac"),
                                &proxyList, &bypassList));
    EXPECT_EQ("", proxyList);
    const std::string nowhere = "http://127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/proxy.pac";
    EXPECT_FALSE(ProxyFromScript("http://updates.example.test/", false, nowhere, &proxyList, &bypassList))
        << "no script: the manual settings apply";
}

} // namespace
