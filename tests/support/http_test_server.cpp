// CHttpTestServer over plain sockets (BSD sockets on Linux, Winsock under Wine).
#include "support/http_test_server.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
const int SendFlags = 0;
static void CloseSocket(intptr_t s) { closesocket(static_cast<SOCKET>(s)); }
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
const int SendFlags = MSG_NOSIGNAL; // a peer that hung up is an answer, not a reason to end the test program
static void CloseSocket(intptr_t s) { close(static_cast<int>(s)); }
#endif

namespace {

#ifdef _WIN32
struct CWinsock {
    CWinsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};
#endif

// The function-local static runs WSAStartup once, on the first call, even when several threads
// arrive together. Winsock needs this before its first socket call.
void StartSockets()
{
#ifdef _WIN32
    static CWinsock winsock;
#endif
}

// True also when the peer has closed, since a read would then return at once; a timeout and a
// select error both give false.
bool Readable(intptr_t socket, int milliseconds)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(socket, &set);
    timeval wait = {0, milliseconds * 1000};
    return select(static_cast<int>(socket) + 1, &set, nullptr, nullptr, &wait) > 0;
}

// Returns the listening socket, or -1 with *bound left as it was.
intptr_t Listen(int port, int* bound)
{
    StartSockets();
    intptr_t s = static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, 0));
    int yes = 1;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0) {
        CloseSocket(s);
        return -1;
    }
    // With port 0 the system picks the port at bind, so the real number has to be read back from
    // the socket.
    SocketLength length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    *bound = ntohs(address.sin_port);
    return s;
}

// Takes the head without its closing blank line, so the last header has no line end and runs to
// the end of the text.
CHttpRequest ParseRequest(const std::string& head)
{
    CHttpRequest request;
    size_t start = 0;
    bool first = true;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(start, end - start);
        if (first) {
            // The target lies between the first and the last space: in "GET /a?b=1 HTTP/1.1" these
            // are at 3 and 10, which gives 6 characters from 4, "/a?b=1".
            size_t space = line.find(' ');
            request.Target = line.substr(space + 1, line.rfind(' ') - space - 1);
            first = false;
        } else if (!line.empty()) {
            request.HeaderLines.push_back(line);
        }
        start = end + 2;
    }
    return request;
}

} // namespace

bool CHttpConnection::Send(const std::string& bytes)
{
    // One send call may take just part of the bytes, so the loop goes on from where the last one
    // ended.
    size_t sent = 0;
    while (sent < bytes.size()) {
        int n = send(Socket, bytes.data() + sent, static_cast<int>(bytes.size() - sent), SendFlags);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void CHttpConnection::Respond(int status, const std::string& body, bool chunked, const std::string& extraHeaders)
{
    std::string head = "HTTP/1.1 " + std::to_string(status) + " Test\r\nConnection: close\r\n" + extraHeaders;
    if (!chunked) {
        Send(head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return;
    }
    Send(head + "Transfer-Encoding: chunked\r\n\r\n");
    // Each piece is preceded by its length in hex: a body of 2500 bytes goes out as 3e8, 3e8 and
    // 1f4. An empty body sends no piece, because a zero length is the end mark sent below.
    for (size_t at = 0; at < body.size(); at += 1000) {
        std::string piece = body.substr(at, 1000);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        Send(size + piece + "\r\n");
    }
    Send("0\r\n\r\n");
}

void CHttpConnection::Stall()
{
    while (!StopFlag)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

CHttpTestServer::CHttpTestServer(CHttpHandler handler, int port) : Handler(std::move(handler))
{
    // The port is known before the thread starts. If listening fails, Listener stays -1, Port()
    // gives 0 and no thread runs.
    Listener = Listen(port, &BoundPort);
    if (Listener >= 0)
        Acceptor = std::thread([this] { AcceptLoop(); });
}

CHttpTestServer::~CHttpTestServer()
{
    // The order matters: the acceptor is the one thread that adds to Workers, so it must have
    // ended before the list is walked. Joining a worker waits for its handler to return, so a
    // handler that runs long has to watch Stopping(), as Stall does.
    Stop = true;
    if (Acceptor.joinable())
        Acceptor.join();
    for (std::thread& worker : Workers)
        worker.join();
    if (Listener >= 0)
        CloseSocket(Listener);
}

std::string CHttpTestServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(BoundPort) + path;
}

std::vector<CHttpRequest> CHttpTestServer::Requests()
{
    std::lock_guard<std::mutex> guard(Lock);
    return Seen;
}

void CHttpTestServer::AcceptLoop()
{
    while (!Stop) {
        if (!Readable(Listener, 20))
            continue;
        intptr_t client = static_cast<intptr_t>(accept(Listener, nullptr, nullptr));
        if (client < 0)
            continue;
        std::lock_guard<std::mutex> guard(Lock);
        Workers.emplace_back([this, client] { Serve(client); });
    }
}

void CHttpTestServer::Serve(intptr_t socket)
{
    std::string head;
    char buffer[4096];
    // The search covers all bytes so far, because the blank line may be split between two reads.
    // The loop also ends when the peer closes or the server stops, and then the handler is not
    // called.
    while (head.find("\r\n\r\n") == std::string::npos && !Stop) {
        if (!Readable(socket, 20))
            continue;
        int n = recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        head.append(buffer, static_cast<size_t>(n));
    }
    if (head.find("\r\n\r\n") != std::string::npos) {
        CHttpRequest request = ParseRequest(head.substr(0, head.find("\r\n\r\n")));
        {
            // Recorded before the handler answers, so a test that has its response will find the
            // request in Requests(). The lock is released before the handler runs, so a stalled
            // one does not hold up other connections.
            std::lock_guard<std::mutex> guard(Lock);
            Seen.push_back(request);
        }
        CHttpConnection connection(socket, Stop);
        Handler(request, connection);
    }
#ifdef _WIN32
    shutdown(static_cast<SOCKET>(socket), SD_SEND);
#else
    shutdown(static_cast<int>(socket), SHUT_WR);
#endif
    CloseSocket(socket);
}

// Lets the system pick a free port, then closes the listener so that connecting there is refused.
// The number is not reserved, so it holds until something else binds it.
int UnusedLoopbackPort()
{
    int port = 0;
    intptr_t s = Listen(0, &port);
    CloseSocket(s);
    return port;
}
