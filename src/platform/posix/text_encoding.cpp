// Conversions with UTF-8, the narrow encoding of every current Linux locale.
#include "platform/text_encoding.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <iconv.h>

namespace {

// Unicode ends at U+10FFFF; glibc converts the longer sequences the old UTF-8 allowed up to 0x7FFFFFFF.
const uint32_t LastCodePoint = 0x10FFFF;

// One conversion descriptor per call keeps the routine free of shared state, like the Windows call.
class CIconv {
public:
    CIconv(const char* to, const char* from) : Handle(iconv_open(to, from)) {}
    ~CIconv()
    {
        if (Valid())
            iconv_close(Handle);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Valid() const { return Handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return Handle; }

private:
    iconv_t Handle;
};

// The whole text through the converter; false at the first sequence it cannot convert.
bool Convert(const CIconv& converter, const std::string& text, std::string* result)
{
    result->clear();
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char chunk[256];
        char* out = chunk;
        size_t outLeft = sizeof chunk;
        const size_t done = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        result->append(chunk, static_cast<size_t>(out - chunk));
        if (done == static_cast<size_t>(-1) && errno != E2BIG)
            return false;
    }
    return true;
}

} // namespace

std::wstring Utf8ToWide(const std::string& utf8)
{
    std::wstring result;
    CIconv converter("WCHAR_T", "UTF-8");
    if (!converter.Valid())
        return result;
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    while (inLeft > 0) {
        wchar_t chunk[256];
        char* out = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        size_t done = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        for (const wchar_t* c = chunk; c != reinterpret_cast<wchar_t*>(out); ++c)
            result.push_back(static_cast<uint32_t>(*c) > LastCodePoint ? L'\xFFFD' : *c);
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: one replacement character for its first byte, as Windows does.
            result.push_back(L'\xFFFD');
            ++in;
            --inLeft;
        }
    }
    return result;
}

std::string WideToUtf8(const std::wstring& wide)
{
    std::string result;
    CIconv converter("UTF-8", "WCHAR_T");
    if (!converter.Valid())
        return result;
    for (wchar_t c : wide) {
        // One character at a time, so that one that cannot be encoded costs only itself.
        char bytes[8];
        char* in = reinterpret_cast<char*>(&c);
        size_t inLeft = sizeof c;
        char* out = bytes;
        size_t outLeft = sizeof bytes;
        if (static_cast<uint32_t>(c) > LastCodePoint ||
            iconv(converter.Get(), &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1))
            result += "\xEF\xBF\xBD"; // U+FFFD
        else
            result.append(bytes, static_cast<size_t>(out - bytes));
    }
    return result;
}

// The narrow encoding is UTF-8 already.
std::wstring AnsiToWide(const std::string& text)
{
    const std::wstring wide = Utf8ToWide(text);
    return std::wstring(wide.c_str());
}

unsigned NarrowCodePage()
{
    return 65001;
}

// The narrow encoding is UTF-8 already.
bool Utf8ToNarrow(const std::string& utf8, std::string* narrow)
{
    *narrow = utf8;
    return true;
}

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string* narrow)
{
    *narrow = utf8;
    CIconv validator("UTF-8", "UTF-8");
    std::string validated;
    if (utf8.empty() || codePage == 65001 || !Convert(validator, utf8, &validated))
        return true; // empty, already UTF-8, or not UTF-8 and so taken as already narrow
    CIconv converter(("CP" + std::to_string(codePage)).c_str(), "UTF-8");
    if (converter.Valid() && Convert(converter, utf8, narrow))
        return true;
    narrow->clear(); // iconv refuses a character the code page lacks instead of guessing one
    return false;
}
