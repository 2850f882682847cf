// Processes and time: starting the client, pauses, the tick count and the process's own identity.
#pragma once

#include <cstdint>
#include <string>

// Starts the client as "kq.exe" --handle-update-request, found by the system's usual search beginning with the
// updater's own folder, and does not wait for it. False when it could not be started.
bool StartClient();

void PauseMilliseconds(unsigned milliseconds);

// Milliseconds since the system started, wrapping at 2^32.
uint32_t TickCountMs();

uint32_t CurrentProcessId();

// The command line this process was started with, as UTF-8.
std::string CommandLineText();

// Ends the process at once with exit code 0, whatever other threads are doing.
[[noreturn]] void EndProcessNow();
