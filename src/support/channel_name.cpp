// Release line names.
#include "support/channel_name.h"

bool IsChannelName(const std::string& name)
{
    if (name.empty() || name.size() > MaxChannelName || name[0] == '-' || name[0] == '_')
        return false;
    // The accepted characters are spelled out, so no locale can widen them: "Beta" and "a.b" both
    // fail.
    return name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}
