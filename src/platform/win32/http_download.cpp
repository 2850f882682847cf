// The file download through WinINet, which checks HTTPS servers' certificates against the system store itself.
#include "platform/http_download.h"

#include <memory>
#include <vector>

#include <windows.h>
#include <wininet.h>

#include "platform/http_request.h"

namespace {

struct CInternetClose {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using CInternetHandle = std::unique_ptr<void, CInternetClose>;

struct CFileClose {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using CFileHandle = std::unique_ptr<void, CFileClose>;

// Binary, shared for reading and writing; appended to when resuming an existing file, else created or emptied.
CFileHandle OpenTarget(const std::string& path, bool append)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const bool exists = GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr,
                              append && exists ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    CFileHandle owner(file);
    // The 64-bit form: the 32-bit one fails at the end of a file of 4 GiB or more, and the bytes would land at 0.
    if (append && exists && !SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END))
        return nullptr;
    return owner;
}

// What WinINet reports of a request's redirects: a download asked for over https is spoilt by any hop to plain
// http, whatever the hops after it are.
struct CRedirects {
    bool ToPlainHttp = false;
};

// The status callback, with the system's calling convention (stdcall on 32-bit Windows).
void CALLBACK OnInternetStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD)
{
    if (status == INTERNET_STATUS_REDIRECT && context && information &&
        !IsHttpsUrl(static_cast<const char*>(information)))
        reinterpret_cast<CRedirects*>(context)->ToPlainHttp = true;
}

// The address the response came from, after any redirects WinINet followed.
std::string FinalUrl(HINTERNET request)
{
    DWORD size = 0;
    InternetQueryOptionA(request, INTERNET_OPTION_URL, nullptr, &size);
    std::string url(size, '\0');
    if (size == 0 || !InternetQueryOptionA(request, INTERNET_OPTION_URL, &url[0], &size))
        return std::string();
    url.resize(url.find('\0') == std::string::npos ? url.size() : url.find('\0'));
    return url;
}

// The response's Content-Length, 0 when it has none. Read as text: the number query stops at 32 bits, and
// clients ship files beyond 4 GiB.
int64_t ContentLength(HINTERNET request)
{
    char text[32] = "";
    DWORD size = sizeof text;
    if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr))
        return 0;
    int64_t length = 0;
    for (const char* c = text; *c >= '0' && *c <= '9'; ++c) {
        if (length > (INT64_MAX - 9) / 10)
            return 0;
        length = length * 10 + (*c - '0');
    }
    return length;
}

} // namespace

int32_t DownloadToFile(const std::string& url, const std::string& filePath, ProgressCallback callback,
                       int64_t startOffset)
{
    DWORD state = 0;
    InternetGetConnectedState(&state, 0);
    const std::string agent = "Agent" + std::to_string(GetTickCount());
    const DWORD access = (state & INTERNET_CONNECTION_PROXY) ? INTERNET_OPEN_TYPE_PRECONFIG
                                                             : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    CInternetHandle internet(InternetOpenA(agent.c_str(), access, nullptr, nullptr, 0));
    if (!internet)
        return DOWNLOAD_OPEN_FAILED;
    CRedirects redirects;
    InternetSetStatusCallbackA(internet.get(), OnInternetStatus);

    // Fresh from the server, and kept out of the user's internet cache: the file goes to its .tmp only, not a
    // second time to a folder outside the program's. A redirect from http to https is followed without the
    // warning WinINet would otherwise stop at; one back from https to http is refused below.
    const std::string headers = DownloadHeaderBlock(startOffset);
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS;
    CInternetHandle request(InternetOpenUrlA(internet.get(), url.c_str(), headers.c_str(),
                                             static_cast<DWORD>(headers.size()), flags,
                                             reinterpret_cast<DWORD_PTR>(&redirects)));
    if (!request || (IsHttpsUrl(url) && (redirects.ToPlainHttp || !IsHttpsUrl(FinalUrl(request.get())))))
        return DOWNLOAD_URL_FAILED;

    CFileHandle file = OpenTarget(filePath, startOffset >= 1);
    if (!file)
        return DOWNLOAD_FILE_FAILED;

    const int64_t total = ContentLength(request.get());

    const uint32_t startTick = GetTickCount();
    std::vector<char> buffer(4096, '\0');
    int64_t received = 0;
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request.get(), buffer.data(), 4095, &read))
            return DOWNLOAD_READ_FAILED;
        if (read == 0)
            return DOWNLOAD_OK;
        DWORD written = 0;
        WriteFile(file.get(), buffer.data(), read, &written, nullptr);
        received += read;
        if (callback)
            callback(total, received, ReportedElapsed(startTick, GetTickCount()), received - startOffset);
    }
}
