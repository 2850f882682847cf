// Narrow-to-wide conversion from the system ANSI code page.
#include "platform/text_encoding.h"

#include <vector>

#include <windows.h>

std::wstring AnsiToWide(const std::string& text)
{
    int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), buffer.data(), length);
    return std::wstring(buffer.data());
}

bool Utf8ToNarrow(const std::string& utf8, std::string* narrow)
{
    const int length = static_cast<int>(utf8.size());
    int wideLength = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        *narrow = utf8; // empty, or not UTF-8: a server that already sends the client's code page
        return true;
    }
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, &wide[0], wideLength);
    BOOL lossy = FALSE;
    int narrowLength = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, nullptr, 0,
                                           nullptr, &lossy);
    std::string result(static_cast<size_t>(narrowLength), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), wideLength, &result[0], narrowLength, nullptr,
                        &lossy);
    *narrow = result;
    return !lossy;
}
