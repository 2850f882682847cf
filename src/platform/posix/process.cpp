// Process creation and time on Linux. The client is looked for as Windows looks for a command: the updater's
// own folder first, then the working directory, then the search path.
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <limits>
#include <string>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/module_path.h"

extern char** environ;

namespace {

const char* const ClientName = "kq.exe";

bool IsExecutable(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

bool StartClient()
{
    std::string program = ExeDirectory() + "/" + ClientName;
    if (!IsExecutable(program))
        program = std::string("./") + ClientName;
    char name[] = "kq.exe";
    char option[] = "--handle-update-request";
    char* argv[] = {name, option, nullptr};
    pid_t child = 0;
    // A child that is never waited for: the updater ends soon after, and init reaps it.
    if (IsExecutable(program))
        return posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environ) == 0;
    return posix_spawnp(&child, ClientName, nullptr, nullptr, argv, environ) == 0;
}

namespace {

// The folder's update.exe with the options, in the folder; not waited for.
bool StartFolderUpdater(const std::string& folder, std::vector<std::string> options)
{
    const std::string program = folder + "/update.exe";
    std::vector<std::string> words = {program};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    pid_t child = 0;
    const bool started = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0 &&
                         posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

} // namespace

bool StartDownloadAhead(const std::string& folder, uint32_t clientProcessId, uint64_t maxRate)
{
    std::vector<std::string> options = {"--prefetch", "--client-pid", std::to_string(clientProcessId)};
    if (maxRate > 0) {
        options.push_back("--max-rate");
        options.push_back(std::to_string(maxRate));
    }
    return StartFolderUpdater(folder, options);
}

bool StartRepair(const std::string& folder)
{
    return StartFolderUpdater(folder, {"--repair"});
}

void PauseMilliseconds(unsigned milliseconds)
{
    usleep(milliseconds * 1000u);
}

uint32_t TickCountMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

uint32_t MillisecondsSinceProcessStart()
{
    // /proc/self/stat: the 22nd field is the start in clock ticks since boot; the 2nd, the name, may hold spaces.
    std::ifstream stat("/proc/self/stat");
    std::string text;
    std::getline(stat, text);
    const size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i) {
    }
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now;
    if (!fields || ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    const double started = std::strtod(field.c_str(), nullptr) / static_cast<double>(ticksPerSecond);
    const double age = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - started;
    return age > 0 ? static_cast<uint32_t>(age * 1000) : 0;
}

uint32_t CurrentProcessId()
{
    return static_cast<uint32_t>(getpid());
}

bool WaitForProcessExit(uint32_t processId, unsigned timeoutMilliseconds)
{
    // kill() takes 0 and negative numbers (ids beyond pid_t's range) for process groups: no single process.
    if (processId == 0 || processId > static_cast<uint32_t>(std::numeric_limits<pid_t>::max()))
        return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    // EPERM: the process exists but belongs to another user.
    while (kill(static_cast<pid_t>(processId), 0) == 0 || errno == EPERM) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(10000);
    }
    return true;
}

bool EnterBackgroundMode()
{
    // From linux/ioprio.h, which not every C library's headers carry.
    const int whoProcess = 1, classIdle = 3, classShift = 13;
    // Both apply to the calling thread and are inherited by the threads it starts.
    const bool nice = setpriority(PRIO_PROCESS, 0, 19) == 0;
    const bool io = syscall(SYS_ioprio_set, whoProcess, 0, classIdle << classShift) == 0;
    return nice && io;
}

void EndProcessNow()
{
    _exit(0);
}

std::vector<std::string> CommandLineArguments()
{
    std::vector<std::string> arguments;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    for (std::string argument; std::getline(file, argument, '\0');)
        arguments.push_back(argument);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

std::string CommandLineText()
{
    std::string text;
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    for (char c; file.get(c);)
        text += c;
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    return text;
}
