// Conversions between UTF-8, the system ANSI code page and wide texts.
#include "platform/text_encoding.h"

#include <vector>

#include <windows.h>

namespace {

// The text in the code page (flags and used-default pointer left out: several code pages, UTF-8 among them,
// refuse them), or false when it cannot be converted.
bool WideToCodePage(const std::wstring& wide, UINT codePage, std::string* narrow)
{
    const int wideLength = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(codePage, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return false;
    narrow->assign(static_cast<size_t>(length), '\0');
    return WideCharToMultiByte(codePage, 0, wide.data(), wideLength, &(*narrow)[0], length, nullptr, nullptr) ==
           length;
}

// The UTF-16 form of text in the code page; false when it holds a byte sequence the code page does not define.
bool CodePageToWide(const std::string& text, UINT codePage, std::wstring* wide)
{
    const int length = static_cast<int>(text.size());
    const int wideLength = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return false;
    wide->assign(static_cast<size_t>(wideLength), L'\0');
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), length, &(*wide)[0], wideLength) ==
           wideLength;
}

} // namespace

std::wstring Utf8ToWide(const std::string& utf8)
{
    const int length = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    if (wideLength <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, &wide[0], wideLength);
    return wide;
}

std::string WideToUtf8(const std::wstring& wide)
{
    std::string utf8;
    return WideToCodePage(wide, CP_UTF8, &utf8) ? utf8 : std::string();
}

std::wstring AnsiToWide(const std::string& text)
{
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), buffer.data(), length);
    return std::wstring(buffer.data());
}

unsigned NarrowCodePage()
{
    return GetACP();
}

bool Utf8ToNarrow(const std::string& utf8, std::string* narrow)
{
    return Utf8ToCodePage(utf8, GetACP(), narrow);
}

// A character the code page lacks comes back from the conversion as a default character or a best fit (é as
// e, ∞ as 8): only a text that converts back to the same characters names the file the server meant.
bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string* narrow)
{
    std::wstring wide;
    if (utf8.empty() || !CodePageToWide(utf8, CP_UTF8, &wide)) {
        *narrow = utf8; // empty, or not UTF-8: a server that already sends the client's code page
        return true;
    }
    std::wstring back;
    if (!WideToCodePage(wide, codePage, narrow) || !CodePageToWide(*narrow, codePage, &back) || back != wide) {
        narrow->clear();
        return false;
    }
    return true;
}
