// Conversions between UTF-8, the system's narrow encoding and wide texts.
// The narrow encoding is the ANSI code page on Windows and UTF-8 on Linux; wide texts are UTF-16 on Windows and
// UTF-32 on Linux.
#pragma once

#include <string>

// Converts UTF-8 to a wide text. Bytes that are not valid UTF-8 become replacement characters; nothing fails.
std::wstring Utf8ToWide(const std::string& utf8);

// Converts a wide text to UTF-8. Characters that cannot be encoded (a lone surrogate) become replacement
// characters; nothing fails.
std::string WideToUtf8(const std::wstring& wide);

// The narrow encoding's code page: the ANSI code page on Windows (936 for the client's users), 65001 on Linux.
unsigned NarrowCodePage();

// Converts a narrow text in the system encoding to UTF-16 (UTF-32 on Linux); the result ends at the first
// NUL. Bytes that are not valid in the encoding become replacement characters; nothing fails.
std::wstring AnsiToWide(const std::string& text);

// Converts UTF-8 text from the server into the system's narrow encoding. Text that is not valid UTF-8 is taken
// as already narrow and passes unchanged. False, with an empty result, when valid UTF-8 holds a character the
// encoding lacks or the conversion fails.
bool Utf8ToNarrow(const std::string& utf8, std::string* narrow);

// Utf8ToNarrow into a given Windows code page (936 GBK, 932 Shift-JIS, 65001 UTF-8, ...) instead of the
// system's.
bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string* narrow);
