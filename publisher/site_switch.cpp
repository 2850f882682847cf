// Switching the output's link to a new site folder, moving a plain output folder aside once, and clearing what
// interrupted publishes left.
#include "publisher/site_switch.h"

#include <cstdint>

#include "platform/file_system.h"
#include "platform/process.h"
#include "publisher/plain_failure.h"

namespace fs = std::filesystem;

namespace {

const char* const SitePurpose = "site";

bool Fail(std::string* error, const std::string& action, const fs::path& path, const std::error_code& failure)
{
    *error = "cannot " + action + " " + path.u8string() + ": " + PlainFailure(failure);
    return false;
}

// The number after "<output name>.<purpose>-" in a sibling's name; false for any other name.
bool SiblingNumber(const fs::path& output, const fs::path& sibling, const std::string& purpose,
                   unsigned long long* number)
{
    const std::string head = output.filename().u8string() + "." + purpose + "-";
    const std::string name = sibling.filename().u8string();
    const std::string digits = name.size() > head.size() && name.compare(0, head.size(), head) == 0
                                   ? name.substr(head.size())
                                   : std::string();
    if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *number = std::stoull(digits);
    return true;
}

std::vector<fs::path> Siblings(const fs::path& output)
{
    std::vector<fs::path> siblings;
    std::error_code failure;
    for (fs::directory_iterator entry(output.parent_path(), failure), end; !failure && entry != end;
         entry.increment(failure))
        siblings.push_back(entry->path());
    return siblings;
}

// The site folder the output links to, when it is one of its own site folders; empty otherwise.
fs::path LinkedSiteFolder(const fs::path& output)
{
    std::error_code failure;
    const fs::path target = fs::read_symlink(output, failure);
    unsigned long long number = 0;
    if (failure || target.has_parent_path() || !SiblingNumber(output, target, SitePurpose, &number))
        return fs::path();
    return output.parent_path() / target;
}

// The next site folder's path: above every site folder beside the output.
fs::path NextSiteFolder(const fs::path& output)
{
    unsigned long long highest = 0, number = 0;
    for (const fs::path& sibling : Siblings(output))
        if (SiblingNumber(output, sibling, SitePurpose, &number) && number > highest)
            highest = number;
    return output.parent_path() /
           fs::u8path(output.filename().u8string() + "." + SitePurpose + "-" + std::to_string(highest + 1));
}

// Flushes every file and folder of the site to the disk before it is switched in: a power cut after the switch
// must find the site whole, not folders without their names or files without their bytes. One walk; no file is
// read.
bool FlushSite(const fs::path& site, std::string* error)
{
    std::error_code failure;
    for (fs::recursive_directory_iterator entry(site, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        const fs::file_type type = entry->symlink_status(failure).type();
        const std::string path = entry->path().u8string();
        if ((type == fs::file_type::regular && !FlushFileToDisk(path)) ||
            (type == fs::file_type::directory && !FlushFolderToDisk(path))) {
            *error = "cannot write " + path + " to the disk";
            return false;
        }
    }
    if (failure)
        return Fail(error, "read the new site in", site, failure);
    if (!FlushFolderToDisk(site.u8string())) {
        *error = "cannot write " + site.u8string() + " to the disk";
        return false;
    }
    return true;
}

// Flushes the names beside the output, so that its switch survives a power cut before anything of the earlier
// site goes; a failure only warns, as the switch is done.
void FlushSwitch(const fs::path& output, std::vector<std::string>* notes)
{
    if (!FlushFolderToDisk(output.parent_path().u8string()))
        notes->push_back("cannot write " + output.parent_path().u8string() + " to the disk: a power cut now may "
                         "bring the earlier site back");
}

// Removes an earlier site, its answer last, so that a reader that reached it just before the switch still finds
// the answer while the rest goes.
void RemoveSite(const fs::path& site, std::vector<std::string>* notes)
{
    std::error_code failure;
    for (fs::directory_iterator entry(site, failure), end; !failure && entry != end; entry.increment(failure))
        if (entry->path().filename() != "get")
            fs::remove_all(entry->path(), failure);
    fs::remove_all(site, failure);
    if (failure)
        notes->push_back("the earlier site could not be removed from " + site.u8string() + ": " + PlainFailure(failure));
}

// Where no link can be made: the earlier output moved aside and the site moved into its place, two renames.
bool MoveFolderIntoPlace(const fs::path& output, const fs::path& site, std::vector<std::string>* notes,
                         std::string* error)
{
    const fs::path previous = BesideOutput(output, "previous");
    std::error_code failure;
    const bool replacing = fs::exists(fs::symlink_status(output, failure));
    if (replacing) {
        fs::remove_all(previous, failure);
        fs::rename(output, previous, failure);
        if (failure)
            return Fail(error, "move the earlier site aside from", output, failure);
    }
    fs::rename(site, output, failure);
    if (failure) {
        Fail(error, "move the new site into", output, failure);
        std::error_code restored;
        if (replacing)
            fs::rename(previous, output, restored);
        if (replacing && restored)
            *error += "; the earlier site could not be moved back either and lies in " + previous.u8string();
        return false;
    }
    FlushSwitch(output, notes);
    if (replacing)
        RemoveSite(previous, notes);
    return true;
}

// Puts the link in the output's place: one rename over an earlier link, or over nothing; a plain folder is moved
// aside first (once: the output is a link from then on).
bool PutLink(const fs::path& output, const fs::path& link, std::vector<std::string>* notes, std::string* error)
{
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(output, failure);
    const bool folder = fs::is_directory(status);
    const fs::path previous = BesideOutput(output, "previous");
    if (folder) {
        fs::remove_all(previous, failure);
        fs::rename(output, previous, failure);
        if (failure)
            return Fail(error, "move the earlier site aside from", output, failure);
    }
    fs::rename(link, output, failure);
    if (failure) {
        Fail(error, "switch the link", output, failure);
        std::error_code restored;
        if (folder)
            fs::rename(previous, output, restored);
        if (folder && restored)
            *error += "; the earlier site could not be moved back either and lies in " + previous.u8string();
        return false;
    }
    FlushSwitch(output, notes);
    if (folder)
        RemoveSite(previous, notes);
    return true;
}

} // namespace

fs::path BesideOutput(const fs::path& output, const std::string& purpose)
{
    return output.parent_path() /
           fs::u8path(output.filename().u8string() + "." + purpose + "-" + std::to_string(CurrentProcessId()));
}

bool SwitchSite(const fs::path& output, const fs::path& staged, std::vector<std::string>* notes, std::string* error)
{
    if (!FlushSite(staged, error))
        return false;
    const fs::path site = NextSiteFolder(output), link = BesideOutput(output, "link");
    const fs::path earlier = LinkedSiteFolder(output);
    std::error_code failure;
    fs::remove(link, failure);
    // Relative, so that the output and its site folders can move together.
    fs::create_directory_symlink(site.filename(), link, failure);
    if (failure)
        return MoveFolderIntoPlace(output, staged, notes, error);
    fs::rename(staged, site, failure);
    if (failure) {
        fs::remove(link, failure);
        return Fail(error, "move the new site to", site, failure);
    }
    // The site folder's name reaches the disk before the link that names it can.
    FlushFolderToDisk(output.parent_path().u8string());
    if (!PutLink(output, link, notes, error)) {
        fs::remove(link, failure);
        fs::rename(site, staged, failure); // removed with the staging folder
        return false;
    }
    if (!earlier.empty())
        RemoveSite(earlier, notes);
    return true;
}

bool ClearLeftovers(const fs::path& output, std::vector<std::string>* notes, std::string* error)
{
    const fs::path current = LinkedSiteFolder(output);
    std::vector<fs::path> strayFolders;
    bool otherPublish = false;
    for (const fs::path& sibling : Siblings(output)) {
        unsigned long long number = 0;
        if (SiblingNumber(output, sibling, SitePurpose, &number) && sibling != current)
            strayFolders.push_back(sibling);
        for (const char* const purpose : {"publishing", "previous", "link"}) {
            if (!SiblingNumber(output, sibling, purpose, &number) || number == CurrentProcessId())
                continue;
            const bool running = number <= UINT32_MAX && !WaitForProcessExit(static_cast<uint32_t>(number), 0);
            if (running && std::string(purpose) == "publishing") {
                *error = "another publish (process " + std::to_string(number) + ") is writing " + output.u8string() +
                         " now, in " + sibling.u8string() + "; wait for it to end, or delete that folder if no "
                         "publish runs";
                return false;
            }
            otherPublish = otherPublish || running;
            if (!running)
                strayFolders.push_back(sibling);
        }
    }
    // A site folder that no link names is another publish's only while that publish runs.
    for (const fs::path& stray : strayFolders) {
        unsigned long long number = 0;
        if (otherPublish && SiblingNumber(output, stray, SitePurpose, &number))
            continue;
        std::error_code failure;
        fs::remove_all(stray, failure);
        notes->push_back(failure ? "an interrupted publish left " + stray.u8string() + ", which cannot be removed (" +
                                       PlainFailure(failure) + "); delete it"
                                 : "removed " + stray.u8string() + ", which an interrupted publish left");
    }
    return true;
}
