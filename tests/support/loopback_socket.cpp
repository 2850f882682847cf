// Loopback TCP sockets over BSD sockets on Linux and Winsock on Windows.
#include "support/loopback_socket.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
// Wraps the TCP socket calls of both platforms for connections on 127.0.0.1. Sockets are held by
// CSocket, which closes its handle when another is moved in, and -1 stands for no socket.
// Listening, accepting and connecting give an empty CSocket on failure. Once a socket is made
// non-blocking, sending and receiving return a byte count or one of two negative-path results,
// would-block or failed, and WaitForSockets tells when to try again.
const int SendFlags = 0;
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
const int SendFlags = MSG_NOSIGNAL; // a peer that hung up is a result, not a reason to end the program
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
// Winsock reports errors through WSAGetLastError and not errno, so each platform has its own test.
bool LastCallWouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }
#else
bool LastCallWouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif

// WSAStartup runs once, on the first call; each new socket passes through here first.
void StartSockets()
{
#ifdef _WIN32
    static CWinsock winsock;
#endif
}

sockaddr_in LoopbackAddress(int port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

CSocket NewStreamSocket()
{
    StartSockets();
    return CSocket(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, 0)));
}

// Turns a raw send or recv result into the one callers see. A recv of 0 means the peer has
// finished sending and is passed on as 0, while a send of 0 is not taken as progress. It must
// follow the socket call directly, since another call could overwrite the error code.
long Outcome(long n, bool receiving)
{
    if (n > 0 || (receiving && n == 0))
        return n;
    return LastCallWouldBlock() ? SocketWouldBlock : SocketFailed;
}

} // namespace

CSocket& CSocket::operator=(CSocket&& other) noexcept
{
    // Without this check, moving a socket onto itself would close the handle it is meant to keep.
    if (this != &other) {
        Close();
        Owned = other.Owned;
        // The source gives up the handle, so that two objects never close the same one.
        other.Owned = -1;
    }
    return *this;
}

void CSocket::Close()
{
    if (Owned == -1)
        return;
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(Owned));
#else
    close(static_cast<int>(Owned));
#endif
    // Makes a second Close do nothing; the system may already have given the old number to another
    // socket.
    Owned = -1;
}

CSocket ListenLoopback(int port)
{
    CSocket s = NewStreamSocket();
    int yes = 1;
    setsockopt(s.Handle(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&yes), sizeof yes);
    sockaddr_in address = LoopbackAddress(port);
    if (bind(s.Handle(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s.Handle(), 64) != 0)
        return CSocket();
    return s;
}

// Tells which port the system chose after listening on port 0.
int LocalPort(const CSocket& socket)
{
    sockaddr_in address = {};
    SocketLength length = sizeof address;
    getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

CSocket AcceptConnection(const CSocket& listener)
{
    intptr_t accepted = static_cast<intptr_t>(accept(listener.Handle(), nullptr, nullptr));
    // Winsock's INVALID_SOCKET becomes -1 in the signed type, so one test serves both platforms.
    return accepted < 0 ? CSocket() : CSocket(accepted);
}

CSocket ConnectLoopback(int port)
{
    CSocket s = NewStreamSocket();
    sockaddr_in address = LoopbackAddress(port);
    if (connect(s.Handle(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return CSocket();
    return s;
}

void MakeNonBlocking(const CSocket& socket)
{
#ifdef _WIN32
    u_long on = 1;
    ioctlsocket(static_cast<SOCKET>(socket.Handle()), FIONBIO, &on);
#else
    const int fd = static_cast<int>(socket.Handle());
    // Reads the present flags first, so that the others stay set.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
    // Turns off Nagle's algorithm, so small writes go out without waiting for earlier data to be
    // acknowledged.
    int yes = 1;
    setsockopt(socket.Handle(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&yes), sizeof yes);
}

// A smaller buffer fills sooner, so a sender meets would-block earlier when the peer reads slowly.
// The system may adjust the size asked for.
void LimitSendBuffer(const CSocket& socket, int bytes)
{
    setsockopt(socket.Handle(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

// May take fewer bytes than offered; the caller sends the rest later.
long SendSome(const CSocket& socket, const char* data, size_t size)
{
    return Outcome(send(socket.Handle(), data, static_cast<int>(size), SendFlags), false);
}

long ReceiveSome(const CSocket& socket, char* buffer, size_t size)
{
    return Outcome(recv(socket.Handle(), buffer, static_cast<int>(size), 0), true);
}

// Ends one direction: the peer reads to the end of the data, while this side can still receive.
void ShutdownSending(const CSocket& socket)
{
#ifdef _WIN32
    shutdown(static_cast<SOCKET>(socket.Handle()), SD_SEND);
#else
    shutdown(static_cast<int>(socket.Handle()), SHUT_WR);
#endif
}

// Waits on up to two sockets for reading and two for writing; null slots are skipped. The answers
// are cleared first, so none remain from an earlier wait.
void WaitForSockets(CSocketWait& wait, int64_t microseconds)
{
    for (int i = 0; i < 2; ++i)
        wait.Readable[i] = wait.Writable[i] = false;
    fd_set readable, writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    intptr_t highest = 0;
    bool watched = false;
    for (int i = 0; i < 2; ++i) {
        if (wait.Read[i]) {
            FD_SET(wait.Read[i]->Handle(), &readable);
            watched = true;
            highest = wait.Read[i]->Handle() > highest ? wait.Read[i]->Handle() : highest;
        }
        if (wait.Write[i]) {
            FD_SET(wait.Write[i]->Handle(), &writable);
            watched = true;
            highest = wait.Write[i]->Handle() > highest ? wait.Write[i]->Handle() : highest;
        }
    }
    if (!watched) { // Winsock's select fails at once on empty sets instead of waiting
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
        return;
    }
    // Split into whole seconds and the rest: 1500000 microseconds become 1 s and 500000.
    timeval timeout = {static_cast<long>(microseconds / 1000000), static_cast<long>(microseconds % 1000000)};
    // On a timeout or an error the flags stay false; after an error the sets cannot be relied on,
    // so they are not looked at.
    const bool any = select(static_cast<int>(highest) + 1, &readable, &writable, nullptr, &timeout) > 0;
    for (int i = 0; i < 2; ++i) {
        wait.Readable[i] = any && wait.Read[i] && FD_ISSET(wait.Read[i]->Handle(), &readable);
        wait.Writable[i] = any && wait.Write[i] && FD_ISSET(wait.Write[i]->Handle(), &writable);
    }
}

// True also when the peer has closed, as the next receive then returns at once with 0.
bool WaitReadable(const CSocket& socket, int milliseconds)
{
    CSocketWait wait;
    wait.Read[0] = &socket;
    WaitForSockets(wait, static_cast<int64_t>(milliseconds) * 1000);
    return wait.Readable[0];
}
