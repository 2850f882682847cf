// What every file download sends besides its URL, and the one redirect it refuses, the same for both HTTP
// clients.
#pragma once

#include <cstdint>
#include <string>

// The four request header lines joined by line feeds (no final one), then "\nRange:bytes=N-" when resuming.
std::string DownloadHeaderBlock(int64_t startOffset);

// Whether the address asks for HTTPS. A download asked for over HTTPS must arrive over HTTPS: a redirect to
// plain HTTP would hand the file to anyone on the way. One asked for over HTTP may be redirected to HTTPS.
bool IsHttpsUrl(const std::string& url);
