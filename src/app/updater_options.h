// The updater's command line. With none it updates with its window; the client adds --prefetch to have the
// next release downloaded ahead while the game runs:
//   update.exe --prefetch [--client-pid <id>] [--max-rate <bytes per second>]
// and the client's repair button starts it to read every file again, whatever it recorded of them:
//   update.exe --repair
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CUpdaterOptions {
    bool Ahead = false;           // --prefetch: download ahead, with no window
    uint32_t ClientProcessId = 0; // --client-pid: the download ahead ends with this process; 0 for none
    int64_t MaxRate = 0;          // --max-rate: bytes per second over all files at once; 0 when not given
    bool Repair = false;          // --repair: every file is read, whatever the digest record says
};

// Reads the arguments after the program's name. False, with why, for an option it does not know, one without
// its value, or a value that is no number in range; options keeps what was read before.
bool ReadUpdaterOptions(const std::vector<std::string>& arguments, CUpdaterOptions* options, std::string* why);
