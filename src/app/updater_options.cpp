// ReadUpdaterOptions: each option once or more (the last counts), each value its own argument.
#include "app/updater_options.h"

#include <limits>

namespace {

// A decimal number from 1 to max, nothing else in the text.
bool ReadPositive(const std::string& text, uint64_t max, uint64_t* value)
{
    // The 19-digit cap keeps std::stoull from throwing: the largest text let through, nineteen 9s,
    // is below 2^64. The digits-only test matters because stoull would also take leading blanks or
    // a sign, and turn "-1" into 18446744073709551615.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoull(text);
    // A text of "0" gets this far and is refused here, with *value already written, so callers use
    // the value only on true.
    return *value >= 1 && *value <= max;
}

} // namespace

bool ReadUpdaterOptions(const std::vector<std::string>& arguments, CUpdaterOptions* options, std::string* why)
{
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (option == "--prefetch" || option == "--repair") {
            (option == "--prefetch" ? options->Ahead : options->Repair) = true;
            continue;
        }
        if (option != "--client-pid" && option != "--max-rate") {
            *why = "unknown option \"" + option + "\"";
            return false;
        }
        if (i + 1 == arguments.size()) {
            *why = option + " without its value";
            return false;
        }
        // Stepping i here keeps the value from being read as the next option. Whatever follows is
        // taken as the value: "--client-pid --repair" fails as a bad process id and does not set
        // Repair.
        const std::string& text = arguments[++i];
        uint64_t value = 0;
        if (option == "--client-pid") {
            if (!ReadPositive(text, std::numeric_limits<uint32_t>::max(), &value)) {
                *why = option + " \"" + text + "\" is no process id";
                return false;
            }
            options->ClientProcessId = static_cast<uint32_t>(value);
        } else {
            if (!ReadPositive(text, std::numeric_limits<int64_t>::max(), &value)) {
                *why = option + " \"" + text + "\" is no number of bytes per second (1 or more)";
                return false;
            }
            options->MaxRate = static_cast<int64_t>(value);
        }
    }
    return true;
}
