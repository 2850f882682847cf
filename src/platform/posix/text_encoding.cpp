// Narrow-to-wide conversion from UTF-8, the narrow encoding of every current Linux locale.
#include "platform/text_encoding.h"

#include <cerrno>

#include <iconv.h>

namespace {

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

} // namespace

std::wstring AnsiToWide(const std::string& text)
{
    std::wstring result;
    CIconv converter("WCHAR_T", "UTF-8");
    if (!converter.Valid())
        return result;
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        wchar_t chunk[256];
        char* out = reinterpret_cast<char*>(chunk);
        size_t outLeft = sizeof chunk;
        size_t done = iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        result.append(chunk, static_cast<size_t>(reinterpret_cast<wchar_t*>(out) - chunk));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid or cut-off sequence: one replacement character for its first byte, as Windows does.
            result.push_back(L'\xFFFD');
            ++in;
            --inLeft;
        }
    }
    return std::wstring(result.c_str());
}

// The narrow encoding is UTF-8 already.
bool Utf8ToNarrow(const std::string& utf8, std::string* narrow)
{
    *narrow = utf8;
    return true;
}
