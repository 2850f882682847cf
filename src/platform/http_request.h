// What every file download sends besides its URL, the same for both HTTP clients.
#pragma once

#include <cstdint>
#include <string>

// The four request header lines joined by line feeds (no final one), then "\nRange:bytes=N-" when resuming.
std::string DownloadHeaderBlock(int32_t startOffset);
