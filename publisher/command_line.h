// update-publish's command line: the commands a release engineer types and what they are told.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// Where a command writes: results to Out, errors, warnings and progress to Err. Progress is drawn only for a
// person watching a terminal; a log or a pipe gets the closing summary alone.
struct CConsole {
    std::ostream& Out;
    std::ostream& Err;
    bool ErrIsTerminal;
};

// Runs one command line (without the program name). Exit codes: 0 done (check: no problems found), 1 check
// found problems, 2 the command failed or was misused, and nothing was published.
int RunUpdatePublish(const std::vector<std::string>& args, const CConsole& console);

// The commands, for RunUpdatePublish; args follow the command's name.
int PublishCommand(const std::vector<std::string>& args, const CConsole& console);
int CheckCommand(const std::vector<std::string>& args, const CConsole& console);
int ReportCommand(const std::vector<std::string>& args, const CConsole& console);
int UploadCommand(const std::vector<std::string>& args, const CConsole& console);

// Writes "update-publish: <message>" and the command's usage to Err; returns 2.
int UsageError(const CConsole& console, const std::string& command, const std::string& message);
// Writes "update-publish: <message>" to Err; returns 2.
int Failure(const CConsole& console, const std::string& message);
// True when the code page is a number this system can convert names into; the number in codePage.
bool ReadCodePage(const std::string& text, unsigned* codePage);
