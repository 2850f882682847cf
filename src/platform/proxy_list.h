// The texts of Windows' proxy settings (a proxy list and a bypass list, as WinINet keeps them) read into the
// terms libcurl takes, so that the check goes where the downloads go.
#pragma once

#include <string>

// The proxy a request with the scheme ("http", "https") goes through under a proxy list, in libcurl's form
// ("http://host:port", "socks4://host:port"), or the empty text for none. A list names one proxy for every
// scheme ("host:port") or one per scheme ("http=host:port;https=host:port;socks=host:port"), entries apart by
// ';' or blanks; the first fitting entry counts, a socks entry only where no other fits. A proxy without a port
// is asked on port 80, as WinINet does (libcurl's own default is 1080).
std::string ProxyForScheme(const std::string& proxyList, const std::string& scheme);

// Whether a request to the host goes direct under a bypass list: entries apart by ';' or blanks, letter case
// ignored, '*' for any run of characters, "<local>" for any name without a dot. Loopback names and addresses
// always go direct unless the list holds "<-loopback>", as in WinINet.
bool BypassesProxy(const std::string& bypassList, const std::string& host);

// The proxy's address without a user name or password, for the log.
std::string ProxyForLog(const std::string& proxy);
