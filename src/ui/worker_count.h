// Counts the detached worker threads that use the application object, so that it is never destroyed under them.
#pragma once

#include <condition_variable>
#include <mutex>

class CWorkerCount {
public:
    // Called by the starter before the thread exists.
    void Start();
    // The worker's last touch of the object it belongs to.
    void Finish();
    bool Running();
    // Blocks until every started worker has finished, or for at most the given time; true when none is left.
    bool WaitFor(unsigned milliseconds);

private:
    std::mutex Lock;
    std::condition_variable AllDone;
    int Count = 0;
};
