// TCP sockets on 127.0.0.1 for test tools, with one owner per socket (BSD sockets on Linux, Winsock on Windows).
#pragma once

#include <cstddef>
#include <cstdint>

// Owns one socket and closes it when destroyed; move-only. Invalid when Handle() is -1.
class CSocket {
public:
    CSocket() = default;
    explicit CSocket(intptr_t handle) : Owned(handle) {}
    ~CSocket() { Close(); }
    CSocket(CSocket&& other) noexcept : Owned(other.Owned) { other.Owned = -1; }
    CSocket& operator=(CSocket&& other) noexcept;
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;

    bool Valid() const { return Owned != -1; }
    intptr_t Handle() const { return Owned; }
    void Close();

private:
    intptr_t Owned = -1;
};

// What a non-blocking send or receive did: a byte count, or one of these.
const long SocketWouldBlock = -1; // nothing moved now; wait for the socket
const long SocketFailed = -2;     // the connection is broken
const long SocketEnded = 0;       // receive only: the peer has closed its sending side

// Listens on 127.0.0.1 at a port, 0 for one the system picks; an invalid socket when the port is taken.
CSocket ListenLoopback(int port);
// The local port a socket is bound to.
int LocalPort(const CSocket& socket);
// A connection accepted from a listener; invalid when none was waiting.
CSocket AcceptConnection(const CSocket& listener);
// A blocking connection to 127.0.0.1 at a port; invalid when refused.
CSocket ConnectLoopback(int port);
// Makes sends and receives return at once, and sends go out without Nagle's wait for more bytes.
void MakeNonBlocking(const CSocket& socket);
// Holds the system's buffer of bytes sent but not yet taken by the peer to about this many, in place of one
// that grows by itself to megabytes.
void LimitSendBuffer(const CSocket& socket, int bytes);
long SendSome(const CSocket& socket, const char* data, size_t size);
long ReceiveSome(const CSocket& socket, char* buffer, size_t size);
// Ends the sending side: the peer receives the end of the stream once what was sent has arrived.
void ShutdownSending(const CSocket& socket);

// Waits up to a number of microseconds for any of the sockets to become readable or writable (null entries
// are skipped); marks each one that did.
struct CSocketWait {
    const CSocket* Read[2] = {nullptr, nullptr};
    const CSocket* Write[2] = {nullptr, nullptr};
    bool Readable[2] = {false, false};
    bool Writable[2] = {false, false};
};
void WaitForSockets(CSocketWait& wait, int64_t microseconds);
// Readiness of one socket to read within a number of milliseconds.
bool WaitReadable(const CSocket& socket, int milliseconds);
