// A folder of the fuzzing run's own in the system's temporary folder, for targets that read their input from a
// file: made at the first input, removed with its files when the run ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class CFuzzFolder {
public:
    CFuzzFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "updater-fuzz-XXXXXX").string();
        if (!mkdtemp(&pattern[0]))
            std::abort(); // nothing could be fuzzed
        Path = pattern;
    }
    ~CFuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    CFuzzFolder(const CFuzzFolder&) = delete;
    CFuzzFolder& operator=(const CFuzzFolder&) = delete;

    std::string File(const std::string& name) const { return Path + "/" + name; }

private:
    std::string Path;
};

inline const CFuzzFolder& FuzzFolder()
{
    static const CFuzzFolder folder;
    return folder;
}

// Writes bytes to a file, replacing it; plainly, without the flush of the updater's own writer, which would only
// slow the run down.
inline void PutFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
