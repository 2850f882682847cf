// The history of a content-addressed site, one file per publish, read back with every line checked: a line is
// removed from the site by --keep, so it must name an object below the site and nothing else.
#include "publisher/content_history.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "publisher/plain_failure.h"

namespace fs = std::filesystem;

namespace {

// HistoryFiles and RecordObjects both build on these two names. If either changes, histories
// already on a site are no longer seen: their objects are not carried over and numbering starts
// again at 1.
const char* const HistoryFolder = "releases";
const char* const HistorySuffix = ".objects";

bool IsLowerHex(const std::string& text, size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// True for <folder names>/objects/<2 hex>/<64 hex> with the two digits leading the 64: the only lines pruning acts on.
bool IsObjectLine(const std::string& line)
{
    std::vector<std::string> parts;
    std::istringstream split(line);
    for (std::string part; std::getline(split, part, '/');)
        parts.push_back(part);
    const size_t n = parts.size();
    // An empty line gives no parts, so n < 3 must come first, before line.back(). The split drops
    // a trailing slash without leaving an empty part, which is why that is tested on the line
    // itself.
    if (n < 3 || line.back() == '/' || parts[n - 3] != "objects" || !IsLowerHex(parts[n - 2], 2) ||
        !IsLowerHex(parts[n - 1], 64) || parts[n - 1].compare(0, 2, parts[n - 2]) != 0)
        return false;
    // These are the folders above objects; there are none when n is 3. An empty part would make
    // the path absolute, ".." would climb out of the site, and a backslash or colon can act as a
    // separator or drive on Windows.
    for (size_t i = 0; i + 3 < n; ++i)
        if (parts[i].empty() || parts[i] == "." || parts[i] == ".." ||
            parts[i].find_first_of("\\:") != std::string::npos)
            return false;
    return true;
}

// The history files by sequence number; other names are not the history's.
std::map<unsigned long long, fs::path> HistoryFiles(const fs::path& site)
{
    const std::string suffix = HistorySuffix;
    std::map<unsigned long long, fs::path> files;
    std::error_code failure;
    // A missing releases folder sets failure at once, so a site without history gives an empty
    // map.
    for (fs::directory_iterator entry(site / HistoryFolder, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const std::string name = entry->path().filename().u8string();
        const size_t digits = name.size() > suffix.size() ? name.size() - suffix.size() : 0;
        const std::string number = name.substr(0, digits);
        // Eighteen digits always fit an unsigned long long, so stoull cannot throw. Numeric keys
        // put 10.objects after 9.objects, which sorting by name would not.
        if (digits > 0 && digits <= 18 && name.compare(digits, std::string::npos, suffix) == 0 &&
            number.find_first_not_of("0123456789") == std::string::npos)
            files[std::stoull(number)] = entry->path();
    }
    return files;
}

// Lines that fail IsObjectLine are dropped silently, so callers may join each result to a site
// folder.
std::vector<std::string> ObjectLines(const fs::path& history)
{
    std::vector<std::string> objects;
    std::ifstream in(history, std::ios::binary);
    for (std::string line; std::getline(in, line);)
        if (IsObjectLine(line))
            objects.push_back(line);
    return objects;
}

bool Fail(std::string* error, const std::string& action, const fs::path& path, const std::error_code& failure)
{
    *error = "cannot " + action + " " + path.u8string() + ": " + PlainFailure(failure);
    return false;
}

// A hard link costs neither time nor disk; a copy where the file system has none.
bool LinkOrCopy(const fs::path& from, const fs::path& to, std::string* error)
{
    std::error_code failure;
    // Several histories may name the same object; the first one places it and the rest stop here.
    if (fs::exists(to, failure))
        return true;
    fs::create_directories(to.parent_path(), failure);
    if (failure)
        return Fail(error, "create the folder", to.parent_path(), failure);
    fs::create_hard_link(from, to, failure);
    // The copy overwrites the link's error, so the reason reported is the copy's.
    if (failure && !fs::copy_file(from, to, failure))
        return Fail(error, "keep the earlier object " + from.u8string() + " in", to, failure);
    return true;
}

} // namespace

// Must run before RecordObjects on the same staging folder, which takes its number from the
// histories copied here.
bool KeepEarlierObjects(const std::string& outputFolder, const std::string& stagingFolder, std::string* error)
{
    const fs::path output = fs::u8path(outputFolder), staging = fs::u8path(stagingFolder);
    for (const auto& history : HistoryFiles(output)) {
        for (const std::string& object : ObjectLines(history.second)) {
            std::error_code failure;
            const fs::path kept = output / fs::u8path(object);
            // A history may name objects already gone, as when PruneObjects removed some but kept
            // the list after a failure; those are skipped.
            if (fs::is_regular_file(kept, failure) && !LinkOrCopy(kept, staging / fs::u8path(object), error))
                return false;
        }
        if (!LinkOrCopy(history.second, staging / HistoryFolder / history.second.filename(), error))
            return false;
    }
    return true;
}

bool RecordObjects(const std::string& stagingFolder, const std::set<std::string>& objects, std::string* error)
{
    const fs::path staging = fs::u8path(stagingFolder);
    const auto earlier = HistoryFiles(staging);
    // One past the highest, never filling gaps: staged histories 3, 4 and 5 give 6. PruneObjects
    // relies on number order being publish order.
    const unsigned long long sequence = earlier.empty() ? 1 : earlier.rbegin()->first + 1;
    const fs::path path = staging / HistoryFolder / (std::to_string(sequence) + HistorySuffix);
    std::error_code failure;
    fs::create_directories(path.parent_path(), failure);
    std::ofstream history(path, std::ios::binary | std::ios::trunc);
    for (const std::string& object : objects)
        history << object << "\n";
    // Closing flushes the buffer, so a write that fails only then is still caught by the test
    // below.
    history.close();
    if (failure || !history)
        return Fail(error, "write the site's history", path, failure ? failure : std::make_error_code(std::errc::io_error));
    return true;
}

size_t PruneObjects(const std::string& outputFolder, size_t keep, std::string* note)
{
    const fs::path output = fs::u8path(outputFolder);
    const auto histories = HistoryFiles(output);
    // Returning here also keeps histories.size() - keep from wrapping below zero.
    if (keep == 0 || histories.size() <= keep)
        return 0;
    std::vector<fs::path> older;
    std::set<std::string> kept;
    for (const auto& history : histories) {
        // Lowest numbers first: with histories 1 to 5 and keep 2, older takes 1, 2 and 3, and kept
        // gathers the objects of 4 and 5. That must finish before any removal, since old and
        // recent publishes can share an object.
        if (older.size() < histories.size() - keep)
            older.push_back(history.second);
        else
            for (std::string& object : ObjectLines(history.second))
                kept.insert(std::move(object));
    }
    size_t removed = 0;
    for (const fs::path& history : older) {
        bool whole = true; // a history whose objects all went; one that failed is tried again next time
        for (const std::string& object : ObjectLines(history)) {
            std::error_code failure;
            const fs::path file = output / fs::u8path(object);
            if (kept.count(object) || !fs::exists(file, failure))
                continue;
            if (fs::remove(file, failure)) {
                ++removed;
            } else {
                // The loop goes on after a failure, so note ends up naming the last one.
                whole = false;
                *note = "cannot remove the object " + file.u8string() + ": " + PlainFailure(failure);
            }
            // fs::remove refuses a folder that is not empty, so the other objects in it stay; that
            // error is ignored.
            fs::remove(file.parent_path(), failure); // its two-digit folder, once empty
        }
        // The history goes after its objects, so an interrupted run still has the list to resume
        // from.
        std::error_code failure;
        if (whole)
            fs::remove(history, failure);
    }
    return removed;
}
