// The fixed files some fuzz targets put on disk, shared with fuzz_seed_writer so that the seeds' digests and
// patches fit them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Bytes like a data file's, the same for the same seed: numbered lines whose values differ line by line, so that a
// patch between two of them holds both matches and new bytes.
inline std::string FixtureBytes(uint32_t seed, size_t length)
{
    std::string bytes;
    uint32_t state = seed * 2654435761u + 1;
    for (size_t line = 0; bytes.size() < length; ++line) {
        state = state * 1664525u + 1013904223u;
        bytes += "entry " + std::to_string(line) + " value " + std::to_string(state >> 12) + "\n";
    }
    bytes.resize(length);
    return bytes;
}

// A copy of bytes with replacement written over it at offset, as a new version of a file changes a few records.
inline std::string EditedBytes(std::string bytes, size_t offset, const std::string& replacement)
{
    bytes.replace(offset, replacement.size(), replacement);
    return bytes;
}

// The earlier file that delta_fuzz applies each patch over.
inline std::string DeltaEarlierFile()
{
    return FixtureBytes(1, 48 * 1024);
}

struct CFixtureFile {
    std::string Path; // below the release folder, '/' between components
    std::string Bytes;
};
using CFixtureRelease = std::vector<CFixtureFile>;

// Three releases of a small client: the seeds of list_fuzz are the lists update-publish made of the third with the
// first two as earlier releases, and of the second over the first.
inline CFixtureRelease FixtureRelease(int number)
{
    const std::string pak = FixtureBytes(2, 24 * 1024), readme = "Read me: the client's notes.\n";
    if (number == 1)
        return {{"data/base.pak", pak}, {"data/retired.dat", FixtureBytes(3, 2048)}, {"readme.txt", readme}};
    if (number == 2)
        return {{"data/base.pak", EditedBytes(pak, 4096, "entry changed in release 2\n")},
                {"data/old.txt", FixtureBytes(4, 1024)}, {"readme.txt", readme}};
    return {{"data/base.pak", EditedBytes(EditedBytes(pak, 4096, "entry changed in release 2\n"), 16384,
                                          "entry changed in release 3\n")},
            {"data/new.txt", FixtureBytes(5, 1024)}, {"readme.txt", readme}};
}

// What list_fuzz finds in its folder before each input: release 2, with a file of release 1 left behind.
inline CFixtureRelease FixturePlayerFolder()
{
    CFixtureRelease files = FixtureRelease(2);
    files.push_back(FixtureRelease(1)[1]);
    return files;
}

// The new copy of the updater that handoff_fuzz leaves beside update.exe, and the copy it replaces.
inline std::string HandOffNewCopy()
{
    return "update.exe, the new copy\n";
}
inline std::string HandOffOldCopy()
{
    return "update.exe, the running copy\n";
}

// The download that record_fuzz finds part-way, and what its resume record must name to go on from it.
constexpr const char* ResumeUrl = "http://127.0.0.1:7777/files/data/base.pak";

// The updater version the digest record seeds are written for, and digests_fuzz reads them as.
constexpr const char* DigestsFuzzVersion = "fuzz";
inline std::string ResumePartBytes()
{
    return FixtureBytes(6, 3000);
}
inline std::string ResumeWholeBytes()
{
    return FixtureBytes(6, 8000);
}
