// A proxy auto-configuration script run by WinHTTP, in a file of its own: winhttp.h and wininet.h cannot share one.
#pragma once

#include <string>

// The proxy list and bypass list (WinINet's text forms; an empty proxy list for a direct connection) that the
// script at scriptUrl, or with autoDetect the one the network announces (WPAD), chooses for url. False when no
// script can be found, fetched or run: the manual settings apply then, as in WinINet.
bool ProxyFromScript(const std::string& url, bool autoDetect, const std::string& scriptUrl, std::string* proxyList,
                     std::string* bypassList);
