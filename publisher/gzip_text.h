// gzip for the precompressed check answer: the site's get/update/patch.gz, written beside the answer and read
// back by check.
#pragma once

#include <cstddef>
#include <string>

// The text as one gzip stream (zlib at its best compression), or the empty text when zlib fails.
std::string GzipText(const std::string& text);

// The content of one whole gzip stream; false when the bytes are not one, are cut short, or decode past limit
// bytes.
bool GunzipText(const std::string& gzip, size_t limit, std::string* text);
