// The base address a release is published under: checked, put into the form clients fetch, and the folder of
// the site it maps to.
#pragma once

#include <string>

struct CBaseUrl {
    std::string Text;   // scheme, host, optional port and percent-encoded path, without a trailing slash
    std::string Folder; // the path as a web server maps it to a folder: decoded, UTF-8, "/" between folders
};

// Reads a base URL: http:// or https://, a host name or address with an optional port, and an optional path.
// Blanks and other characters a URL cannot carry in its path are percent-encoded. False, with the reason in
// error, for anything else: no host, a user name or password (every client would receive it), a query or
// fragment (file paths are appended to the address), a "%" without two hexadecimal digits, control characters,
// or a path that decodes to no folder of the site on every system: a "." or ".." segment, a separator, a drive,
// a name Windows cannot create, or bytes that are not UTF-8.
bool ParseBaseUrl(const std::string& text, CBaseUrl* url, std::string* error);

// True when the text starts with http:// or https://, in any letter case: an address, not a file.
bool IsWebAddress(const std::string& text);

// The path of an address in a site that update-publish wrote: decoded, UTF-8, "/" between folders, as a web server
// maps it to a file below its root. False for anything but http:// or https:// with a path of plain names (no
// "." or "..", separator, colon or control character, query or fragment), so that it never leaves the site.
bool SitePathOfUrl(const std::string& url, std::string* path);
