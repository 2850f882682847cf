// A pool that keeps composed wide texts alive for as long as a message handler or a run needs them.
#pragma once

#include <list>
#include <string>

// Owns every wide text it hands out; the pointers stay valid until the pool is destroyed.
class CWideTextPool {
public:
    CWideTextPool() = default;
    CWideTextPool(const CWideTextPool&) = delete;
    CWideTextPool& operator=(const CWideTextPool&) = delete;

    // Keeps a text that is already wide, such as one composed from built-in texts.
    const wchar_t* Keep(std::wstring text);

private:
    std::list<std::wstring> Texts;
};
