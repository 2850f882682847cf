// What the start-up asks of the system: names in the working directory and the user.
#pragma once

#include <string>

// Whether the file system has an entry of any kind for a name (links followed). Missing names, missing
// folders, bad network paths and invalid names are absent; so is a name whose test fails for another reason,
// such as access denied, because the hand-off it would start needs the record to be readable.
bool EntryExists(const char* name);

// Asks the user with OK and Cancel and a warning icon; true for OK.
bool AskOkCancel(const wchar_t* text, const wchar_t* caption);

// Opens a file as the shell's "open" verb does, without waiting; failures are not reported.
void OpenWithShell(const std::string& path);
