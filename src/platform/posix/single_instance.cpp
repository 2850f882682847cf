// One updater per program folder on Linux: a listening Unix socket in the abstract namespace, named by a hash of
// the folder's real path, is the claim. No file is left anywhere, and the kernel drops the name when the holder
// ends, however it ends. A download ahead also listens at the name with "-ahead" added, where a later start
// asks it to stop. There are no windows to bring forward.
#include "platform/single_instance.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket descriptor, closed with the object.
class CSocket {
public:
    explicit CSocket(int descriptor = -1) : Descriptor(descriptor) {}
    ~CSocket() { Reset(); }
    CSocket(const CSocket&) = delete;
    CSocket& operator=(const CSocket&) = delete;
    int Get() const { return Descriptor; }
    void Reset(int descriptor = -1)
    {
        if (Descriptor >= 0)
            close(Descriptor);
        Descriptor = descriptor;
    }

private:
    int Descriptor;
};

// The address "\0updater-folder-<FNV-1a of the real path>" and its length; symbolic links are followed, so two
// spellings of one folder make one claim.
socklen_t ClaimAddress(const std::string& folder, sockaddr_un* address, const char* suffix = "")
{
    char real[PATH_MAX];
    const std::string path = realpath(folder.c_str(), real) ? std::string(real) : folder;
    uint64_t hash = 14695981039346656037ull;
    for (const char c : path) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    std::string name = "updater-folder-";
    for (int shift = 60; shift >= 0; shift -= 4)
        name += "0123456789abcdef"[(hash >> shift) & 0xF];
    name += suffix;
    *address = {};
    address->sun_family = AF_UNIX;
    name.copy(address->sun_path + 1, name.size()); // sun_path[0] stays 0: the abstract namespace
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

// The id of the process listening at the address; 0 when it cannot be told. Non-blocking, so that a full
// backlog answers at once instead of waiting.
uint32_t ListenerProcessId(const sockaddr_un& address, socklen_t length)
{
    CSocket peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    ucred credentials = {};
    socklen_t size = sizeof credentials;
    if (peer.Get() < 0 || connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        getsockopt(peer.Get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return 0;
    return static_cast<uint32_t>(credentials.pid);
}

} // namespace

const char AheadSuffix[] = "-ahead";
const char StopByte = 'S';

struct CSingleInstance::CClaim {
    std::string Folder;
    CSocket Listener;
    CSocket AheadListener; // a download ahead's: where it is asked to stop
    bool First = true;
    uint32_t FirstId = 0;
    bool Asked = false;
};

CSingleInstance::CSingleInstance(const std::string& folder, EKind kind) : Claim(new CClaim)
{
    Claim->Folder = folder;
    sockaddr_un address;
    const socklen_t length = ClaimAddress(folder, &address);
    // Close-on-exec: the client this process starts must not inherit the claim and outlive it with it.
    Claim->Listener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (Claim->Listener.Get() < 0)
        return;
    if (bind(Claim->Listener.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
        listen(Claim->Listener.Get(), 4); // never accepted: a second start only connects to learn the first's id
        if (kind == EKind::Ahead) {
            const socklen_t aheadLength = ClaimAddress(folder, &address, AheadSuffix);
            Claim->AheadListener.Reset(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (bind(Claim->AheadListener.Get(), reinterpret_cast<const sockaddr*>(&address), aheadLength) != 0 ||
                listen(Claim->AheadListener.Get(), 4) != 0)
                Claim->AheadListener.Reset();
        }
        return;
    }
    Claim->First = errno != EADDRINUSE;
    Claim->Listener.Reset();
    if (!Claim->First)
        Claim->FirstId = ListenerProcessId(address, length);
}

CSingleInstance::~CSingleInstance() = default;

bool CSingleInstance::IsFirst() const
{
    return Claim->First;
}

uint32_t CSingleInstance::FirstProcessId() const
{
    return Claim->First ? static_cast<uint32_t>(getpid()) : Claim->FirstId;
}

bool CSingleInstance::AskAheadToStop() const
{
    if (Claim->First)
        return false;
    sockaddr_un address;
    const socklen_t length = ClaimAddress(Claim->Folder, &address, AheadSuffix);
    CSocket peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    return peer.Get() >= 0 && connect(peer.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
           send(peer.Get(), &StopByte, 1, MSG_NOSIGNAL) == 1;
}

bool CSingleInstance::StopAsked() const
{
    if (Claim->Asked || Claim->AheadListener.Get() < 0)
        return Claim->Asked;
    for (;;) {
        CSocket peer(accept4(Claim->AheadListener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (peer.Get() < 0)
            return false;
        // The asker writes its byte right after connecting; a moment's wait covers an accept ahead of it.
        const timeval wait = {0, 200000};
        setsockopt(peer.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char byte = 0;
        if (recv(peer.Get(), &byte, 1, 0) == 1 && byte == StopByte)
            return Claim->Asked = true;
    }
}

bool CSingleInstance::BringFirstForward() const
{
    return false;
}
