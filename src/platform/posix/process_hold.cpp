// A process held by a pidfd on Linux.
#include "platform/process_hold.h"

#include <csignal>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

// Pins one process by descriptor, so that waiting for it or killing it cannot hit a later process
// given the same id.
struct CProcessHold::CHold {
    explicit CHold(int descriptor) : Descriptor(descriptor) {}
    CDescriptor Descriptor;
};

// Id 0 or a failed open leaves -1, which Held reports as false.
CProcessHold::CProcessHold(uint32_t processId)
    : Hold(new CHold(processId == 0 ? -1 : static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0))))
{
}

CProcessHold::~CProcessHold() = default;

bool CProcessHold::Held() const
{
    return Hold->Descriptor.Get() >= 0;
}

bool CProcessHold::Ended(unsigned timeoutMilliseconds) const
{
    if (!Held())
        return true;
    pollfd wait = {Hold->Descriptor.Get(), POLLIN, 0};
    // A pidfd turns readable when its process exits; a timeout gives 0, and so false.
    return poll(&wait, 1, static_cast<int>(timeoutMilliseconds)) > 0;
}

bool CProcessHold::End() const
{
    return Held() && syscall(SYS_pidfd_send_signal, Hold->Descriptor.Get(), SIGKILL, nullptr, 0) == 0;
}
