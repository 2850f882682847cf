// A stand-in for the client kq.exe, for tests and the demo; not part of the updater. It records how it was
// started in kq_started.txt in its working directory, and when started with --handle-update-request it
// completes a pending self-update with the hand-off library, as a client would, and records the outcome in
// kq_handoff.txt.
#include <cstring>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "handoff/update_handoff.h"
#include "platform/module_path.h"

namespace {

// What happened, for the record file.
const char* HandOffText(int result)
{
    switch (result) {
    case UPDATE_HANDOFF_COMPLETED:
        return "hand-off completed";
    case UPDATE_HANDOFF_NOTHING:
        return "no record";
    case UPDATE_HANDOFF_BAD_RECORD:
        return "bad record";
    case UPDATE_HANDOFF_DIGEST_MISMATCH:
        return "digest mismatch";
    case UPDATE_HANDOFF_STALE_RECORD:
        return "stale record";
    default:
        return "move failed";
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::ofstream log("kq_started.txt", std::ios::binary | std::ios::app);
#ifdef _WIN32
    log << GetCommandLineA() << "\n"; // the exact command line, quotes included
#else
    for (int i = 1; i < argc; ++i)
        log << (i > 1 ? " " : "") << argv[i];
    log << "\n";
#endif
    log.flush();
    if (argc > 1 && std::strcmp(argv[1], "--handle-update-request") == 0) {
        std::ofstream handOff("kq_handoff.txt", std::ios::binary | std::ios::app);
        handOff << HandOffText(CompleteUpdateHandOff(ExeDirectory().c_str(), 30000)) << "\n";
    }
    return 0;
}
