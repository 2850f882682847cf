// A stand-in for the client kq.exe, for tests and the demo; not part of the updater. It records how it was
// started in kq_started.txt in its working directory, and when started with --handle-update-request it
// completes a pending self-update as update.kq describes it: waits for the updater process to end, checks the
// new file's MD5, moves it onto the target and removes the record.
#include <cstring>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/json_document.h"

namespace {

void WaitForProcessEnd(unsigned long id)
{
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (process) {
        WaitForSingleObject(process, 30000);
        CloseHandle(process);
    }
#else
    for (int i = 0; i < 3000 && (kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM); ++i)
        usleep(10000);
#endif
}

// Returns what happened, for the record file.
std::string CompleteHandOff()
{
    const std::string recordPath = ExeDirectory() + PathSeparator + "update.kq";
    CJsonDocument record;
    if (!PathExists(recordPath) || !record.Parse(ReadFileText(recordPath)))
        return "no record";
    WaitForProcessEnd(std::stoul("0" + record.GetString("/process_id")));
    const std::string source = record.GetString("/source"), target = record.GetString("/target");
    if (FileMd5Hex(source) != record.GetString("/md5"))
        return "digest mismatch";
    if (!MoveReplacing(source, target))
        return "move failed";
    RemoveFile(recordPath);
    return "hand-off completed";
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
        handOff << CompleteHandOff() << "\n";
    }
    return 0;
}
