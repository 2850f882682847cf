// update.log: one stream for the whole run, written a line at a time under one lock, so that the UI thread and
// the workers never interleave; a check of many thousand files logs as fast as it hashes.
#include "support/update_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/text_encoding.h"
#include "support/program_path.h"

namespace {

std::mutex LogLock;

// The open log and how long it is; a log that could not be opened is tried again at the next event.
struct CLogFile {
    std::ofstream Stream;
    uint64_t Size = 0;
};
CLogFile Log;

// "2026-12-15 13:47:28.123" in local time.
std::string LocalTimestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::tm* local = std::localtime(&seconds); // called under LogLock only
    char text[32] = "";
    if (local)
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    char withMillis[40];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, static_cast<int>(millis));
    return withMillis;
}

std::string OneLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line;
}

uint64_t FileSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<uint64_t>(file.tellg()) : 0;
}

// Opens the log for appending, after moving a full one to update.log.1; false when it cannot be written.
bool OpenLog(const std::string& path)
{
    if (Log.Stream.is_open() && Log.Size < LogRotateBytes)
        return true;
    Log.Stream.close();
    Log.Stream.clear();
    if (FileSize(path) >= LogRotateBytes)
        MoveReplacing(path, path + ".1");
    Log.Stream.open(path, std::ios::binary | std::ios::app);
    Log.Size = FileSize(path);
    return Log.Stream.is_open();
}

} // namespace

void LogEvent(const std::string& utf8Event)
{
    std::lock_guard<std::mutex> guard(LogLock);
    if (!OpenLog(ProgramFilePath("update.log")))
        return;
    std::ostringstream line;
    line << LocalTimestamp() << " [" << CurrentProcessId() << ":" << std::this_thread::get_id() << "] "
         << OneLine(utf8Event) << "\n";
    const std::string text = line.str();
    Log.Stream << text << std::flush; // a process that ends at once keeps every line so far
    Log.Size += text.size();
}

std::string LogQuote(const std::string& utf8, size_t maxBytes)
{
    if (utf8.size() <= maxBytes)
        return "\"" + utf8 + "\"";
    size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut; // never inside a character
    return "\"" + utf8.substr(0, cut) + "\"...";
}

std::string NarrowForLog(const std::string& narrow)
{
    return WideToUtf8(AnsiToWide(narrow));
}
