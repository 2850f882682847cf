// The download ahead: update.exe --prefetch, started by the client while the game runs. It checks as a start
// would, downloads and verifies what the next start needs into the .tmp files, and installs nothing.
#pragma once

#include <string>

#include "app/updater_options.h"

// The whole download ahead, with no window, on the calling thread; it ends when every file waits, when the
// client named by options ends, or when a later start asks it to. serverBase and publicKey: as the window's.
// Returns the exit code, always 0.
int RunDownloadAhead(const std::string& serverBase, const std::string& publicKey, const CUpdaterOptions& options);
