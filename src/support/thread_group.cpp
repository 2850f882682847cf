// CThreadGroup: each start waits on a counter that the new thread raises first thing.
#include "support/thread_group.h"

// Runs one body on several threads and joins them; Running and Threads only grow, so their counts
// match again after each start, across calls too.
size_t CThreadGroup::Start(size_t count, const std::function<void()>& body)
{
    try {
        Threads.reserve(Threads.size() + count);
        for (size_t i = 0; i < count; ++i) {
            // Held until the wait releases it, so the new thread cannot raise Running and notify
            // before this one is waiting.
            std::unique_lock<std::mutex> lock(Lock);
            Threads.emplace_back([this, body] {
                {
                    std::lock_guard<std::mutex> guard(Lock);
                    ++Running;
                }
                Started.notify_one();
                body();
            });
            Started.wait(lock, [this] { return Running == Threads.size(); });
        }
    } catch (...) {
    }
    return Threads.size();
}

void CThreadGroup::Join()
{
    for (std::thread& thread : Threads)
        if (thread.joinable())
            thread.join();
}
