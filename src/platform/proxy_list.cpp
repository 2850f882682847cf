// Windows' proxy and bypass lists: plain text rules, apart from the system calls so both builds test them.
#include "platform/proxy_list.h"

#include <cctype>
#include <vector>

namespace {

// Splits a list at ';' and at whitespace. Runs of separators yield nothing, so no entry is ever
// empty, and an empty list gives an empty vector.
std::vector<std::string> Entries(const std::string& list)
{
    std::vector<std::string> entries;
    std::string entry;
    // The added ';' closes the last entry, which would otherwise be lost when the list does not
    // end in a separator.
    for (const char c : list + ";") {
        if (c == ';' || std::isspace(static_cast<unsigned char>(c))) {
            if (!entry.empty())
                entries.push_back(entry);
            entry.clear();
        } else {
            entry += c;
        }
    }
    return entries;
}

std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A proxy's address as libcurl takes it: a scheme in front where it has none, and port 80 where it has none.
std::string ProxyAddress(const std::string& address, const std::string& scheme)
{
    const size_t separator = address.find("://");
    if (separator != std::string::npos)
        return address;
    // The port's colon is sought only from the closing bracket of an IPv6 address on: "[::1]"
    // counts as having no port and gets ":80", "[::1]:8080" stays as it is.
    const size_t bracket = address.rfind(']');
    const bool hasPort = address.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
    return scheme + "://" + address + (hasPort || scheme == "socks4" ? "" : ":80");
}

// '*' stands for any run of characters; both texts are lowered already. The last star is retried one character
// further on a mismatch, which keeps the time linear in the texts' product at worst.
bool WildcardMatch(const std::string& pattern, const std::string& text)
{
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing; its place and the text's are kept for a retry.
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // Lets the last star take one more character. "*ab" on "aab" matches 'a', fails on the
            // second 'a', then starts again at index 1 and succeeds.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so what is left of the pattern may only be stars, each standing for
    // nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool IsLoopback(const std::string& host)
{
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1" || host == "[::1]";
}

} // namespace

std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme)
{
    std::string forAll, socks;
    for (const std::string& entry : Entries(proxyList)) {
        const size_t equals = entry.find('=');
        if (equals == std::string::npos) {
            if (forAll.empty())
                forAll = entry;
            continue;
        }
        // Only the label is lowered, so the caller must pass the scheme in lower case.
        const std::string label = Lowered(entry.substr(0, equals)), address = entry.substr(equals + 1);
        if (address.empty())
            continue;
        if (label == scheme)
            return ProxyAddress(address, "http");
        if (label == "socks" && socks.empty())
            socks = address;
    }
    if (!forAll.empty())
        return ProxyAddress(forAll, "http");
    return socks.empty() ? std::string() : ProxyAddress(socks, "socks4");
}

bool BypassesProxy(const std::string& bypassList, const std::string& host)
{
    const std::string name = Lowered(host);
    bool loopbackThroughProxy = false;
    for (std::string entry : Entries(Lowered(bypassList))) {
        // Read only after the loop, so the marker works anywhere in the list; other entries can
        // still send a loopback name direct.
        if (entry == "<-loopback>") {
            loopbackThroughProxy = true;
            continue;
        }
        if (entry == "<local>") {
            // The colon test keeps IPv6 addresses, which may have no dot, from passing as local
            // names.
            if (name.find('.') == std::string::npos && name.find(':') == std::string::npos)
                return true;
            continue;
        }
        const size_t separator = entry.find("://");
        if (separator != std::string::npos)
            entry.erase(0, separator + 3);
        if (WildcardMatch(entry, name))
            return true;
    }
    return !loopbackThroughProxy && IsLoopback(name);
}

std::string ProxyForLog(const std::string& proxy)
{
    const size_t separator = proxy.find("://");
    const size_t start = separator == std::string::npos ? 0 : separator + 3;
    const size_t at = proxy.find('@', start);
    return at == std::string::npos ? proxy : proxy.substr(0, start) + proxy.substr(at + 1);
}
