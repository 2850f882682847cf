// Worker threads started one after another, each once the one before it runs, and joined together.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// 32-bit Wine under an x86 emulator (qemu's user mode, on machines that cannot run 32-bit code themselves)
// crashes or hangs when threads are started back to back; started in turn, they run. Natively the wait costs
// microseconds.
class CThreadGroup {
public:
    CThreadGroup() = default;
    ~CThreadGroup() { Join(); }
    CThreadGroup(const CThreadGroup&) = delete;
    CThreadGroup& operator=(const CThreadGroup&) = delete;

    // Starts up to count threads that each run body; returns how many the system gave (a thread it refuses
    // leaves the work to those there are).
    size_t Start(size_t count, const std::function<void()>& body);
    // Waits for every thread started.
    void Join();
    size_t Size() const { return Threads.size(); }

private:
    std::mutex Lock;
    std::condition_variable Started;
    size_t Running = 0;
    std::vector<std::thread> Threads;
};
