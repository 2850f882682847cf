// Processes and time: starting the client, pauses, the tick count, the process's own identity and priority, and the
// end of another.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts the client as "kq.exe" --handle-update-request, found by the system's usual search beginning with the
// updater's own folder, and does not wait for it. False when it could not be started.
bool StartClient();

// Starts the folder's update.exe to download ahead for the client with this process id (see
// app/updater_options.h), in the folder as its working directory, and does not wait for it. maxRate 0 leaves the
// updater's default cap. The folder in the system's narrow encoding. False when it could not be started.
bool StartDownloadAhead(const std::string& folder, uint32_t clientProcessId, uint64_t maxRate);

// Starts the folder's update.exe with its window to read every file again and mend what differs (--repair), in
// the folder as its working directory, and does not wait for it. False when it could not be started.
bool StartRepair(const std::string& folder);

void PauseMilliseconds(unsigned milliseconds);

// Milliseconds since the system started, wrapping at 2^32.
uint32_t TickCountMs();

uint32_t CurrentProcessId();

// Lowers this process's claim on the processor and the disk below everything interactive, for work nobody
// waits for: Windows' background processing mode (the idle priority class where the system refuses it); on Linux
// the lowest priority (nice 19) and the idle I/O class. Threads started after the call inherit it. False when
// the system refused (the process runs on as it was).
bool EnterBackgroundMode();

// Milliseconds since the system created this process (its loading included); 0 when the system cannot say.
uint32_t MillisecondsSinceProcessStart();

// Waits at most timeoutMilliseconds for the process with this id to end. True when it has ended or no such
// process exists; false when one is still running when the time is up, or is there but may not be waited for.
// Ids are reused, so the answer may concern another process than the one the caller has in mind.
bool WaitForProcessExit(uint32_t processId, unsigned timeoutMilliseconds);

// The command line this process was started with, as UTF-8.
std::string CommandLineText();

// The arguments this process was started with, after the program's own name, as UTF-8 whatever the system's
// narrow encoding: a tool's file names reach it whole on any code page.
std::vector<std::string> CommandLineArguments();

// Ends the process at once with exit code 0, whatever other threads are doing.
[[noreturn]] void EndProcessNow();
