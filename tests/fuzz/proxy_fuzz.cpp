// Fuzzes the proxy settings' texts as the check reads them: the input's first line is a proxy list (WinINet's
// setting, or what WinHTTP makes of a proxy script's answer), its second a bypass list, the rest a host name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/proxy_list.h"

namespace {

// The text up to the next line feed, from at on; at moves past it.
std::string NextLine(const std::string& text, size_t* at)
{
    const size_t from = std::min(*at, text.size()), end = std::min(text.find('\n', from), text.size());
    *at = end + 1;
    return text.substr(from, end - from);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    const std::string proxyList = NextLine(input, &at), bypassList = NextLine(input, &at);
    const std::string host = input.substr(std::min(at, input.size()));
    BypassesProxy(bypassList, host);
    for (const char* scheme : {"http", "https"})
        ProxyForLog(ProxyForScheme(proxyList, scheme));
    // A proxy script's address is logged too.
    ProxyForLog(proxyList);
    return 0;
}
