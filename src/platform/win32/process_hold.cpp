// A process held by its handle on Windows.
#include "platform/process_hold.h"

#include <windows.h>

#include "platform/win32/kernel_handle.h"

struct CProcessHold::CHold {
    CKernelHandle Process;
};

CProcessHold::CProcessHold(uint32_t processId) : Hold(new CHold)
{
    if (processId == 0)
        return;
    // A process this one may wait for but not end (another user's) is still worth holding.
    Hold->Process.reset(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId));
    if (!Hold->Process)
        Hold->Process.reset(OpenProcess(SYNCHRONIZE, FALSE, processId));
}

CProcessHold::~CProcessHold() = default;

bool CProcessHold::Held() const
{
    return Hold->Process != nullptr;
}

bool CProcessHold::Ended(unsigned timeoutMilliseconds) const
{
    return !Held() || WaitForSingleObject(Hold->Process.get(), timeoutMilliseconds) == WAIT_OBJECT_0;
}

bool CProcessHold::End() const
{
    return Held() && TerminateProcess(Hold->Process.get(), 1);
}
