// The file download through WinINet, which checks HTTPS servers' certificates against the system store itself,
// keeps its connections alive for the whole session and decodes gzip and deflate bodies when asked to.
#include "platform/http_download.h"

#include <vector>

#include <windows.h>
#include <wininet.h>

#include "platform/http_request.h"
#include "platform/win32/kernel_handle.h"

namespace {

struct CInternetClose {
    void operator()(void* handle) const { InternetCloseHandle(handle); }
};
using CInternetHandle = std::unique_ptr<void, CInternetClose>;


const DWORD BlockBytes = 64 * 1024;
// Connections one server may have open at once; the system's default (2 for HTTP/1.1 on older Windows) would
// queue the run's parallel downloads behind each other.
const DWORD ConnectionsPerServer = 16;

// Binary, shared for reading and writing; appended to when resuming, else created or emptied.
CKernelHandle OpenTarget(const std::string& path, bool append)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, share, nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    CKernelHandle owner(file);
    // The 64-bit form: the 32-bit one fails at the end of a file of 4 GiB or more, and the bytes would land at 0.
    if (append && !SetFilePointerEx(file, LARGE_INTEGER{}, nullptr, FILE_END))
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

// A response header as text; empty when absent. Numbers are read as text too: the number query stops at 32
// bits, and clients ship files beyond 4 GiB.
std::string HeaderText(HINTERNET request, DWORD query)
{
    char text[1024] = "";
    DWORD size = sizeof text;
    if (!HttpQueryInfoA(request, query, text, &size, nullptr))
        return std::string();
    return std::string(text, size < sizeof text ? size : 0);
}

// Opens the request without sending it, so that decoding and the stall time are set on it first: WinINet sets
// the body's decoding up as the response arrives, and Wine's passes neither on from the session.
CInternetHandle OpenRequest(HINTERNET session, const std::string& url, DWORD timeoutMs, CRedirects* redirects,
                            CInternetHandle* connection)
{
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    char host[256] = "", path[2048] = "", extra[2048] = "";
    parts.lpszHostName = host, parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path, parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra, parts.dwExtraInfoLength = sizeof extra;
    if (!InternetCrackUrlA(url.c_str(), 0, 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS))
        return nullptr;
    const auto context = reinterpret_cast<DWORD_PTR>(redirects);
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0;
    connection->reset(InternetConnectA(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, secure, context));
    if (!*connection)
        return nullptr;
    // Fresh from the server, and kept out of the user's internet cache: the file goes to its .tmp only, not a
    // second time to a folder outside the program's. A redirect from http to https is followed without the
    // warning WinINet would otherwise stop at; one back from https to http is refused by the caller.
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_IGNORE_REDIRECT_TO_HTTPS |
                  INTERNET_FLAG_KEEP_CONNECTION;
    flags |= secure;
    const std::string object = std::string(path) + extra;
    CInternetHandle request(HttpOpenRequestA(connection->get(), "GET", object.c_str(), "HTTP/1.1", nullptr, nullptr,
                                             flags, context));
    if (!request)
        return nullptr;
    BOOL decode = TRUE;
    InternetSetOptionA(request.get(), INTERNET_OPTION_HTTP_DECODING, &decode, sizeof decode);
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        InternetSetOptionA(request.get(), option, &timeoutMs, sizeof timeoutMs);
    return request;
}

// Reads the final response's headers into response; false when its body may not be stored (a server error, a
// refused range, a partial body that does not go on at the resume offset).
bool ReadResponse(HINTERNET request, const CDownloadRequest& asked, CDownloadResponse* response)
{
    DWORD status = 0, size = sizeof status;
    HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr);
    response->Status = static_cast<int32_t>(status);
    response->Validator = ChooseValidator(HeaderText(request, HTTP_QUERY_ETAG), HeaderText(request, HTTP_QUERY_LAST_MODIFIED));
    const std::string encoding = HeaderText(request, HTTP_QUERY_CONTENT_ENCODING);
    const bool encoded = !encoding.empty() && encoding != "identity";
    if (!StorableStatus(asked, static_cast<long>(status)))
        return false;
    if (status == 206) {
        // A partial body goes on at the offset asked for, of the version the bytes on disk came from.
        int64_t first = 0, total = -1;
        if (!ResumesFile(asked) || !ReadContentRange(HeaderText(request, HTTP_QUERY_CONTENT_RANGE), &first, &total) ||
            first != asked.ResumeFrom || (!response->Validator.empty() && response->Validator != asked.Validator))
            return false;
        response->Appended = true;
        response->Length = encoded ? -1 : total;
        return true;
    }
    response->Length = encoded ? -1 : ReadLength(HeaderText(request, HTTP_QUERY_CONTENT_LENGTH));
    return true;
}

// The body's announced length, when it arrives unencoded; -1 otherwise.
int64_t AnnouncedBodyLength(HINTERNET request)
{
    const std::string encoding = HeaderText(request, HTTP_QUERY_CONTENT_ENCODING);
    if (!encoding.empty() && encoding != "identity")
        return -1;
    return ReadLength(HeaderText(request, HTTP_QUERY_CONTENT_LENGTH));
}

// Writes the whole block; a write that stops short (the disk filled up in its middle) is followed by one for the
// rest, which then fails with the reason. A write refused for want of room has a code of its own, so that the
// window can say what the player can mend.
int32_t WriteBlock(HANDLE file, const char* data, DWORD size)
{
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(file, data, size, &written, nullptr) || written == 0) {
            const DWORD error = GetLastError();
            return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ? DOWNLOAD_DISK_FULL : DOWNLOAD_FILE_FAILED;
        }
        data += written;
        size -= written;
    }
    return DOWNLOAD_OK;
}

// Streams the body into the file in blocks. WinINet ends a body at the connection's end without an error, also
// short of its announced length: that is a failed read too, so that it is tried again from where it stopped.
int32_t StoreBody(HINTERNET request, HANDLE file, const CDownloadEvents& events)
{
    const int64_t announced = AnnouncedBodyLength(request);
    int64_t stored = 0;
    std::vector<char> buffer(BlockBytes);
    for (;;) {
        DWORD read = 0;
        if (!InternetReadFile(request, buffer.data(), BlockBytes, &read))
            return DOWNLOAD_READ_FAILED;
        if (read == 0)
            return announced >= 0 && stored < announced ? DOWNLOAD_READ_FAILED : DOWNLOAD_OK;
        stored += read;
        const int32_t written = WriteBlock(file, buffer.data(), read);
        if (written != DOWNLOAD_OK)
            return written;
        if (events.Received && !events.Received(read))
            return DOWNLOAD_STOPPED;
    }
}

// The certificate faults WinINet reports when it refuses a server.
bool CertificateRefused(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_NO_REV:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
        return true;
    default:
        return false;
    }
}

} // namespace

struct CHttpSession::CState {
    CInternetHandle Internet;
    DWORD TimeoutMs = 0;
};

CHttpSession::CHttpSession(int stallSeconds) : State(new CState)
{
    DWORD state = 0;
    InternetGetConnectedState(&state, 0);
    const std::string agent = "Agent" + std::to_string(GetTickCount());
    const DWORD access = (state & INTERNET_CONNECTION_PROXY) ? INTERNET_OPEN_TYPE_PRECONFIG
                                                             : INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY;
    State->Internet.reset(InternetOpenA(agent.c_str(), access, nullptr, nullptr, 0));
    if (!State->Internet)
        return;
    InternetSetStatusCallbackA(State->Internet.get(), OnInternetStatus);
    DWORD connections = ConnectionsPerServer;
    InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
    InternetSetOptionA(nullptr, INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);
    State->TimeoutMs = static_cast<DWORD>(stallSeconds) * 1000;
}

CHttpSession::~CHttpSession() = default;

int32_t CHttpSession::Download(const CDownloadRequest& asked, const CDownloadEvents& events,
                               CDownloadResponse* response)
{
    *response = CDownloadResponse();
    if (!State->Internet)
        return DOWNLOAD_OPEN_FAILED;
    CRedirects redirects;
    CInternetHandle connection;
    CInternetHandle request = OpenRequest(State->Internet.get(), asked.Url, State->TimeoutMs, &redirects, &connection);
    const std::string headers = DownloadHeaderBlock(asked);
    if (!request)
        return DOWNLOAD_URL_FAILED;
    if (!HttpSendRequestA(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()), nullptr, 0)) {
        response->Refused = CertificateRefused(GetLastError());
        return DOWNLOAD_URL_FAILED;
    }
    if (IsHttpsUrl(asked.Url) && (redirects.ToPlainHttp || !IsHttpsUrl(FinalUrl(request.get())))) {
        response->Refused = true;
        return DOWNLOAD_URL_FAILED;
    }
    if (!ReadResponse(request.get(), asked, response))
        return DOWNLOAD_URL_FAILED;
    // Opened (and emptied for a whole body) before the caller hears of it, so that a record it writes of the
    // new body never sits beside the bytes of an earlier one.
    CKernelHandle file = OpenTarget(asked.FilePath, response->Appended);
    if (!file)
        return DOWNLOAD_FILE_FAILED;
    if (events.Started)
        events.Started(*response);
    return StoreBody(request.get(), file.get(), events);
}
