// update.log beside the program: one UTF-8 line per event, for the support desk.
#pragma once

#include <cstdint>
#include <string>

// The size past which update.log is moved to update.log.1 (replacing it) before the next line.
const uint64_t LogRotateBytes = 1 << 20;

// Appends "<local time> [<process id>:<thread>] <event>" and a line feed to update.log. Control characters in the
// event (server texts may hold line breaks) are written as \xNN, so that every event stays on one line. A log
// that cannot be written is skipped: logging never changes what the updater does.
void LogEvent(const std::string& utf8Event);

// A text from outside for a log line, quoted: at most maxBytes of it (whole characters), marked "..." when cut.
// Quotes and backslashes are escaped with a backslash, and bytes of invalid UTF-8 and characters a viewer might
// take as a line break or a change of direction are written as \xNN, so the text cannot pose as the line's own.
std::string LogQuote(const std::string& utf8, size_t maxBytes = 120);

// A text in the system's narrow encoding (a local path) as UTF-8, for a log line.
std::string NarrowForLog(const std::string& narrow);
