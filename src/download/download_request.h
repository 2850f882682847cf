// What every file download sends besides its URL.
#pragma once

#include <cstdint>
#include <string>

// The four request header lines joined by line feeds (no final one), then "\nRange:bytes=N-" when resuming.
std::string DownloadHeaderBlock(int32_t startOffset);

// The elapsed time a progress report gives: never 0, so that speeds never divide by it.
int32_t ReportedElapsed(uint32_t startTick, uint32_t now);
