// A real HTTP server on the loopback interface for tests, with full control over what each answer does.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CHttpRequest {
    std::string Target;                   // the path and query of the request line
    std::vector<std::string> HeaderLines; // as received, without line ends
};

// One accepted connection, handed to the handler.
class CHttpConnection {
public:
    CHttpConnection(intptr_t socket, const std::atomic<bool>& stopping) : Socket(socket), StopFlag(stopping) {}
    // False once the peer has closed the connection.
    bool Send(const std::string& bytes);
    // Answers with a status, a body and Content-Length (or chunked transfer when chunked is true).
    void Respond(int status, const std::string& body, bool chunked = false, const std::string& extraHeaders = "");
    // Holds the connection without answering until the server stops.
    void Stall();
    bool Stopping() const { return StopFlag; }

private:
    intptr_t Socket;
    const std::atomic<bool>& StopFlag;
};

using CHttpHandler = std::function<void(const CHttpRequest&, CHttpConnection&)>;

class CHttpTestServer {
public:
    // Listens on 127.0.0.1 at the given port, 0 for one the system picks.
    explicit CHttpTestServer(CHttpHandler handler, int port = 0);
    ~CHttpTestServer();
    CHttpTestServer(const CHttpTestServer&) = delete;
    CHttpTestServer& operator=(const CHttpTestServer&) = delete;

    int Port() const { return BoundPort; }
    std::string Url(const std::string& path) const;
    std::vector<CHttpRequest> Requests();

private:
    void AcceptLoop();
    void Serve(intptr_t socket);

    CHttpHandler Handler;
    intptr_t Listener = -1;
    int BoundPort = 0;
    std::atomic<bool> Stop{false};
    std::mutex Lock;
    std::vector<CHttpRequest> Seen;
    std::vector<std::thread> Workers;
    std::thread Acceptor;
};

// A port on 127.0.0.1 where nothing listens.
int UnusedLoopbackPort();
