// A hold on another process, taken by its id once: its ends are then told apart from those of a later process
// the system gives the same id.
#pragma once

#include <cstdint>
#include <memory>

class CProcessHold {
public:
    // Holds the process with this id; nothing is held when none runs (or it may not be opened).
    explicit CProcessHold(uint32_t processId);
    ~CProcessHold();
    CProcessHold(const CProcessHold&) = delete;
    CProcessHold& operator=(const CProcessHold&) = delete;

    bool Held() const;
    // Waits at most timeoutMilliseconds; true once the held process has ended, and when none is held.
    bool Ended(unsigned timeoutMilliseconds) const;
    // Ends the held process at once, as a kill would; false when it could not be ended.
    bool End() const;

private:
    struct CHold;
    std::unique_ptr<CHold> Hold;
};
