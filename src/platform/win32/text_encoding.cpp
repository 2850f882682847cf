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
