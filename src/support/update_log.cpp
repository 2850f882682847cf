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

// The open log and how long it is. A log that cannot be opened is given up for the run, so that a read-only
// folder costs nothing per event; one that cannot be moved aside is kept and tried again a limit later.
struct CLogFile {
    std::ofstream Stream;
    uint64_t Size = 0;
    bool GivenUp = false;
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

// Appends a byte as \xNN.
void AppendEscaped(std::string* text, char c)
{
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    *text += escaped;
}

std::string OneLine(const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            AppendEscaped(&line, c);
        else
            line += c;
    }
    return line;
}

// The length of the well-formed UTF-8 character at the offset, or 0 for an invalid sequence and for the
// characters some viewers take as a line break or a change of writing direction (C1 controls, U+2028/2029,
// bidirectional embeddings and isolates).
size_t ReadableCharacterLength(const std::string& text, size_t at)
{
    const auto byte = [&](size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    const unsigned first = byte(0);
    const size_t length = first < 0x80 ? 1 : first >= 0xC2 && first <= 0xDF ? 2 : first >= 0xE0 && first <= 0xEF ? 3
                        : first >= 0xF0 && first <= 0xF4 ? 4 : 0;
    if (length == 0)
        return 0;
    unsigned code = length == 1 ? first : first & (0x3Fu >> (length - 1));
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    const bool unsafe = (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
                        (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    return overlong || surrogate || code > 0x10FFFF || unsafe ? 0 : length;
}

// The size of a readable file; 0 for anything else, a folder among them (Linux opens folders for reading).
uint64_t FileSize(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file)
        return 0;
    const auto size = static_cast<uint64_t>(file.tellg());
    file.seekg(0);
    return file.peek() == std::ifstream::traits_type::eof() ? 0 : size;
}

// Opens the log for appending, after moving a full one to update.log.1; false when it cannot be written.
bool OpenLog()
{
    if (Log.GivenUp)
        return false;
    if (Log.Stream.is_open() && Log.Size < LogRotateBytes)
        return true;
    static const std::string path = ProgramFilePath("update.log");
    if (FileSize(path) >= LogRotateBytes) {
        Log.Stream.close();
        MoveReplacing(path, path + ".1");
    }
    if (!Log.Stream.is_open()) {
        Log.Stream.clear();
        Log.Stream.open(path, std::ios::binary | std::ios::app);
    }
    Log.GivenUp = !Log.Stream.is_open();
    // A full log that could not be moved aside is written on, and moving it is tried again a limit later.
    const uint64_t size = FileSize(path);
    Log.Size = size >= LogRotateBytes ? 0 : size;
    return !Log.GivenUp;
}

} // namespace

void LogEvent(const std::string& utf8Event)
{
    std::lock_guard<std::mutex> guard(LogLock);
    if (!OpenLog())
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
    const bool cut = utf8.size() > maxBytes;
    std::string quoted = "\"";
    for (size_t at = 0, length; at < utf8.size() && at < maxBytes; at += length) {
        length = ReadableCharacterLength(utf8, at);
        if (length == 0) { // a byte that is no character of its own, or one a viewer might act on
            AppendEscaped(&quoted, utf8[at]);
            length = 1;
        } else if (at + length > maxBytes) {
            break; // never inside a character
        } else {
            if (utf8[at] == '"' || utf8[at] == '\\')
                quoted += '\\';
            quoted.append(utf8, at, length);
        }
    }
    return quoted + (cut ? "\"..." : "\"");
}

std::string NarrowForLog(const std::string& narrow)
{
    return WideToUtf8(AnsiToWide(narrow));
}
