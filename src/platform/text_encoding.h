// Conversions between the system's narrow encoding and wide texts.
// The narrow encoding is the ANSI code page on Windows and UTF-8 on Linux.
#pragma once

#include <string>

// Converts a narrow text in the system encoding to UTF-16 (UTF-32 on Linux); the result ends at the first
// NUL. Bytes that are not valid in the encoding become replacement characters; nothing fails.
std::wstring AnsiToWide(const std::string& text);
