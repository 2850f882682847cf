// CWorkerCount: a counter under a mutex; Finish notifies while holding it, so that a waiter that wakes can
// destroy the counter at once.
#include "ui/worker_count.h"

void CWorkerCount::Start()
{
    std::lock_guard<std::mutex> guard(Lock);
    ++Count;
}

void CWorkerCount::Finish()
{
    std::lock_guard<std::mutex> guard(Lock);
    --Count;
    AllDone.notify_all();
}

bool CWorkerCount::Running()
{
    std::lock_guard<std::mutex> guard(Lock);
    return Count > 0;
}

bool CWorkerCount::WaitFor(unsigned milliseconds)
{
    std::unique_lock<std::mutex> lock(Lock);
    return AllDone.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return Count == 0; });
}
