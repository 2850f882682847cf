// Base URL checking: the rules a static site and every client's download address both depend on.
#include "publisher/base_url.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "publisher/release_rules.h"

namespace {

// The cast matters wherever char is signed: a byte from 0x80 up would be negative, which the ctype
// functions do not accept.
bool IsHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// The character must already have passed IsHexDigit; anything else gives a meaningless number.
// Example: 'B' becomes 'b' - 'a' + 10 = 11.
int HexValue(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

// Returns false without exception, so a checker can set the reason and leave in one statement.
bool Fail(std::string* error, const std::string& reason)
{
    *error = reason;
    return false;
}

// Characters a URL path carries as they are: unreserved, sub-delimiters, ":", "@" and "/".
bool IsPathCharacter(unsigned char c)
{
    // "%" is left out on purpose of this set: EncodePath deals with it before asking here, as it
    // may begin an escape.
    return std::isalnum(c) || std::string("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string::npos;
}

// A host name of letters, digits, hyphens and dots without empty labels, or an address in brackets.
bool IsHostName(const std::string& host)
{
    // The first character from position 1 that is neither a hexadecimal digit, a colon nor a dot
    // must be the closing bracket. In "[::1]" that is position 4, the size less 1. A bare "[]" is
    // too short and fails the host name test below.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.find_first_not_of("0123456789abcdefABCDEF:.", 1) == host.size() - 1;
    // The empty test must come first, since front and back of an empty string are undefined. The
    // other three find an empty label at the start, at the end or between two dots.
    if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos)
        return false;
    for (const unsigned char c : host)
        if (!std::isalnum(c) && c != '-' && c != '.')
            return false;
    return true;
}

bool IsPort(const std::string& port)
{
    // At most five digits keeps the value at or below 99999, so std::stol cannot throw. Leading
    // zeros are accepted: "00080" is port 80.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long number = std::stol(port);
    return number >= 1 && number <= 65535;
}

// The authority part: host and optional port; error names what is wrong.
bool CheckAuthority(const std::string& authority, std::string* error)
{
    if (authority.empty())
        return Fail(error, "the base URL has no host name");
    if (authority.find('@') != std::string::npos)
        return Fail(error, "the base URL carries a user name or password, which every client would receive");
    const size_t colon = authority.rfind(':');
    // A bracketed address has colons of its own, so the last colon starts a port only when no "]"
    // follows it: "[::1]" has no port, while "[::1]:8080" splits into "[::1]" and "8080". A colon
    // with nothing after it counts as an empty port and is refused.
    const bool hasPort = colon != std::string::npos && authority.find(']', colon) == std::string::npos;
    const std::string host = hasPort ? authority.substr(0, colon) : authority;
    if (!IsHostName(host))
        return Fail(error, "\"" + host + "\" is not a host name (international names go in their xn-- form)");
    if (hasPort && !IsPort(authority.substr(colon + 1)))
        return Fail(error, "the port \"" + authority.substr(colon + 1) + "\" is not a number from 1 to 65535");
    return true;
}

// The path percent-encoded where it must be; false for a broken escape, a query, a fragment or a control
// character.
bool EncodePath(const std::string& path, std::string* encoded, std::string* error)
{
    // Output is appended to encoded, which the caller passes in empty. A space (0x20) becomes
    // "%20": the high four bits give the first digit, the low four the second.
    static const char hex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < path.size(); ++i) {
        // Must be unsigned, or a UTF-8 byte such as 0xC3 would be negative and c >> 4 would index
        // before the hex table.
        const unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == '?' || c == '#')
            return Fail(error, "the base URL has a query or fragment; file paths are appended to it");
        if (c < 0x20 || c == 0x7F)
            return Fail(error, "the base URL holds a control character");
        // An escape that is already there is copied as it is; encoding its "%" again would turn
        // "%20" into "%2520".
        if (c == '%') {
            if (i + 2 >= path.size() || !IsHexDigit(path[i + 1]) || !IsHexDigit(path[i + 2]))
                return Fail(error, "a \"%\" in the base URL is not followed by two hexadecimal digits");
            *encoded += path.substr(i, 3);
            // Steps over the two digits; the loop's own increment steps over the "%".
            i += 2;
        } else if (IsPathCharacter(c)) {
            *encoded += static_cast<char>(c);
        } else {
            *encoded += '%';
            *encoded += hex[c >> 4];
            *encoded += hex[c & 15];
        }
    }
    return true;
}

bool IsSeparatorOrControl(char c)
{
    // Meant for decoded text, where a slash can only come from an escape, the segments having been
    // split at the plain ones.
    const unsigned char byte = static_cast<unsigned char>(c);
    return byte == '/' || byte == '\\' || byte < 0x20 || byte == 0x7F;
}

// Reads two digits after a "%" without checking, so escapes must be whole beforehand: EncodePath
// ensures it for ParseBaseUrl, a loop of its own for SitePathOfUrl. Splitting at slashes cannot
// cut an escape in two.
std::string Decoded(const std::string& segment)
{
    std::string text;
    for (size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] == '%') {
            text += static_cast<char>(HexValue(segment[i + 1]) * 16 + HexValue(segment[i + 2]));
            i += 2;
        } else {
            text += segment[i];
        }
    }
    return text;
}

// The encoded path's segments, empty ones dropped; each decoded segment must be one folder name.
bool SplitPath(const std::string& encoded, std::vector<std::string>* segments, std::string* folder, std::string* error)
{
    size_t start = 0;
    // With "<=" a path that ends in a slash gets a last, empty segment, which is dropped; start
    // then passes the size and the loop ends. "/get//update/" yields "get" and "update".
    while (start <= encoded.size()) {
        size_t end = encoded.find('/', start);
        if (end == std::string::npos)
            end = encoded.size();
        const std::string segment = encoded.substr(start, end - start);
        start = end + 1;
        if (segment.empty())
            continue;
        // The checks look at the decoded name, so that "%2e%2e" is caught as ".." and "%2F" (2 *
        // 16 + 15 = 47) as a slash.
        const std::string name = Decoded(segment);
        if (name == "." || name == "..")
            return Fail(error, "the base URL's path has a \".\" or \"..\" segment");
        if (std::any_of(name.begin(), name.end(), IsSeparatorOrControl))
            return Fail(error, "a segment of the base URL's path decodes to a separator or control character");
        // The segment is kept encoded for the URL's text, while folder collects the decoded names
        // joined by slashes.
        segments->push_back(segment);
        *folder += (folder->empty() ? "" : "/") + name;
    }
    return true;
}

// The text before "://" in lower case; the whole text when it has none.
std::string LoweredScheme(const std::string& text)
{
    std::string scheme = text.substr(0, text.find("://"));
    for (char& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

} // namespace

bool IsWebAddress(const std::string& text)
{
    const std::string scheme = LoweredScheme(text);
    // The size comparison demands the "://": for the bare text "http" LoweredScheme returns the
    // whole text, which is no shorter than itself.
    return (scheme == "http" || scheme == "https") && scheme.size() < text.size();
}

// Checks the parts from left to right and rebuilds the URL from them. The result is assigned only
// at the end, so on a refusal url keeps its old value and error holds the reason.
bool ParseBaseUrl(const std::string& text, CBaseUrl* url, std::string* error)
{
    if (!IsWebAddress(text))
        return Fail(error, "the base URL must start with https:// or http://");
    const std::string scheme = LoweredScheme(text);
    const size_t schemeEnd = scheme.size();
    const size_t pathStart = text.find('/', schemeEnd + 3);
    // Without a path pathStart is npos, and the huge count that results makes substr stop at the
    // end of the text. A query straight after the host lands in the authority, where the host or
    // port check refuses it.
    const std::string authority = text.substr(schemeEnd + 3, pathStart - (schemeEnd + 3));
    if (!CheckAuthority(authority, error))
        return false;
    std::string encoded;
    std::vector<std::string> segments;
    CBaseUrl result;
    if (pathStart != std::string::npos &&
        (!EncodePath(text.substr(pathStart), &encoded, error) || !SplitPath(encoded, &segments, &result.Folder, error)))
        return false;
    // The site holds the files under this folder, wherever update-publish runs.
    const std::string folderRefusal = result.Folder.empty() ? "" : PathRefusal(result.Folder, 65001);
    if (!folderRefusal.empty())
        return Fail(error, "the base URL's path cannot be the site's folder: " + folderRefusal);
    // Put together anew instead of copied: the scheme in lower case, the authority as written, no
    // doubled slashes and none at the end, so a path can be appended after a single "/".
    result.Text = scheme + "://" + authority;
    for (const std::string& segment : segments)
        result.Text += "/" + segment;
    *url = result;
    return true;
}

// Turns a URL into the decoded, slash-separated path of the file beneath the site. The host is not
// considered: URLs that differ only there give the same path. On false, path is left untouched.
bool SitePathOfUrl(const std::string& url, std::string* path)
{
    if (!IsWebAddress(url))
        return false;
    const size_t pathStart = url.find('/', url.find("://") + 3);
    const std::string encoded = pathStart == std::string::npos ? "" : url.substr(pathStart);
    if (encoded.find_first_of("?#") != std::string::npos)
        return false;
    // EncodePath does not run here, so the escapes are checked before SplitPath hands them to
    // Decoded, which would read past the end of a cut-off one.
    for (size_t i = 0; i < encoded.size(); ++i)
        if (encoded[i] == '%' && (i + 2 >= encoded.size() || !IsHexDigit(encoded[i + 1]) || !IsHexDigit(encoded[i + 2])))
            return false;
    std::string folder, error;
    std::vector<std::string> segments;
    // An empty folder means the URL has no path or just slashes and so names no file. The colon
    // test sees decoded text and thus covers "%3A" too; on Windows a colon marks a drive or a
    // stream.
    if (!SplitPath(encoded, &segments, &folder, &error) || folder.empty() || folder.find(':') != std::string::npos)
        return false;
    *path = folder;
    return true;
}
