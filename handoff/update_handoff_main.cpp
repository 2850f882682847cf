// update-handoff: completes the self-update update.exe left for its client, from a command line or a script.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "handoff/update_handoff.h"
#include "platform/module_path.h"

namespace {

// Exit code for bad arguments, beside the results 0 to 5.
const int BadArguments = 64;

// The exit codes and the 30000 default are spelled out by hand: a new result needs a line here and
// a case in ResultText, and a new default must also change the initial wait in main.
const char* const Usage =
    "usage: update-handoff [<program-folder>] [--wait <milliseconds>]\n"
    "  Completes the self-update that update.exe left in <program-folder> (default: this program's folder):\n"
    "  waits at most <milliseconds> (default 30000) for the updater to end, checks update.exe.tmp against\n"
    "  update.kq and renames it onto update.exe.\n"
    "  Exit code: 0 completed; 1 no update.kq; 2 update.kq malformed, removed with update.exe.tmp; 3 the new\n"
    "  copy missing or damaged, removed with update.kq; 4 update.exe could not be replaced, both kept for a\n"
    "  retry; 5 update.exe was replaced after update.kq was written, both removed; 64 bad arguments.\n";

const char* ResultText(int result)
{
    switch (result) {
    case UPDATE_HANDOFF_COMPLETED:
        return "the new update.exe was verified and moved into place; update.kq was removed";
    case UPDATE_HANDOFF_NOTHING:
        return "there is no update.kq: nothing to do";
    case UPDATE_HANDOFF_BAD_RECORD:
        return "update.kq was malformed; it and update.exe.tmp were removed, so the updater downloads its new copy "
               "again";
    case UPDATE_HANDOFF_DIGEST_MISMATCH:
        return "the new copy was missing or did not match its digest; it and update.kq were removed, so the "
               "updater downloads it again";
    case UPDATE_HANDOFF_STALE_RECORD:
        return "update.exe was replaced after update.kq was written; it and update.exe.tmp were removed, so an "
               "older copy is not put back";
    // Catches result 4 and also a value without a case above, so a result added later would read
    // as a failed replacement until it gets its own case.
    default:
        return "update.exe could not be replaced (in use, or not a file); update.kq and the new copy were kept "
               "for the next try";
    }
}

// Decimal digits only, within an unsigned 32-bit number.
bool MillisecondsFromText(const char* text, unsigned* milliseconds)
{
    const size_t length = std::strlen(text);
    // The empty text needs its own test, since a span of 0 digits equals its length of 0. Ten
    // digits are enough for 4294967295, and the cap keeps std::stoull from throwing on a number
    // beyond 64 bits.
    if (length == 0 || length > 10 || std::strspn(text, "0123456789") != length)
        return false;
    const uint64_t value = std::stoull(text);
    // Ten digits can still exceed 32 bits: 4294967295 passes, 4294967296 is refused, and the
    // caller's value stays as it was.
    if (value > UINT32_MAX)
        return false;
    *milliseconds = static_cast<unsigned>(value);
    return true;
}

// Returns the exit code so that main can report and leave in a single statement; the message goes
// to stderr, apart from the result line on stdout.
int BadUsage(const std::string& message)
{
    std::fprintf(stderr, "update-handoff: %s\n%s", message.c_str(), Usage);
    return BadArguments;
}

} // namespace

int main(int argc, char** argv)
{
    std::string folder;
    bool folderGiven = false;
    unsigned wait = 30000;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Arguments are handled from left to right, so a bad one before --help ends the program
        // first.
        if (argument == "--help") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (argument == "--wait") {
            // The test for a last argument comes first, because argv[argc] is null and must not
            // reach strlen. A repeated --wait overrides the earlier one.
            if (i + 1 == argc || !MillisecondsFromText(argv[i + 1], &wait))
                return BadUsage("--wait needs a number of milliseconds");
            ++i;
        } else if (argument.empty()) {
            // An empty argument, such as a quoted but unset script variable, is refused instead of
            // falling back to this program's folder.
            return BadUsage("the program folder is empty");
        } else if (argument[0] == '-') {
            // A folder whose name starts with a hyphen has to be written with a leading "./" to
            // get past this test.
            return BadUsage("unknown option " + argument);
        } else if (folderGiven) {
            return BadUsage("more than one program folder");
        } else {
            folder = argument;
            folderGiven = true;
        }
    }
    if (!folderGiven)
        folder = ExeDirectory();
    const int result = CompleteUpdateHandOff(folder.c_str(), wait);
    std::printf("update-handoff: %s: %s\n", folder.c_str(), ResultText(result));
    // The result is the exit code as it stands, which is why BadArguments must stay outside the
    // range of results.
    return result;
}
