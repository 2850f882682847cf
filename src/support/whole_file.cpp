// WriteFileWhole: "<path>.tmp", then one rename that installs it.
#include "support/whole_file.h"

#include <fstream>

#include "platform/file_system.h"

// Writes a text beside its target and moves it into place, removing the temporary file when the
// write or the move fails.
bool WriteFileWhole(const std::string& path, const std::string& text, CDurability durability)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream file(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!file.is_open())
            return false;
        file << text;
        // Closing flushes the buffer, so a write that fails only now still shows in the check
        // below.
        file.close();
        if (!file) {
            RemoveFile(temporary);
            return false;
        }
    }
    if (durability == CDurability::Flushed ? InstallReplacing(temporary, path) : MoveReplacing(temporary, path))
        return true;
    RemoveFile(temporary);
    return false;
}
