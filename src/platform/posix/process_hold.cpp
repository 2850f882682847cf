// A process held by a pidfd on Linux; background mode through nice and the idle I/O class.
#include "platform/process_hold.h"

#include <csignal>

#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/posix/descriptor.h"

namespace {

// From linux/ioprio.h, which not every C library's headers carry.
const int IoprioWhoProcess = 1;
const int IoprioClassIdle = 3;
const int IoprioClassShift = 13;

} // namespace

struct CProcessHold::CHold {
    explicit CHold(int descriptor) : Descriptor(descriptor) {}
    CDescriptor Descriptor;
};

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
    return poll(&wait, 1, static_cast<int>(timeoutMilliseconds)) > 0;
}

bool CProcessHold::End() const
{
    return Held() && syscall(SYS_pidfd_send_signal, Hold->Descriptor.Get(), SIGKILL, nullptr, 0) == 0;
}

bool EnterBackgroundMode()
{
    // Both apply to the calling thread and are inherited by the threads it starts.
    const bool nice = setpriority(PRIO_PROCESS, 0, 19) == 0;
    const bool io = syscall(SYS_ioprio_set, IoprioWhoProcess, 0, IoprioClassIdle << IoprioClassShift) == 0;
    return nice && io;
}
