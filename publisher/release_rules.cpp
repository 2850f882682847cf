// The refusal rules of a release, shared by publish and check.
#include "publisher/release_rules.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

#include "platform/text_encoding.h"
#include "publisher/case_folding.h"
#include "support/own_files.h"
#include "support/program_path.h"

namespace {

// Devices Windows opens in place of a file of that name, with any extension.
bool IsDeviceName(std::string name)
{
    // The cut is at the first dot, not the last: "nul.tar.gz" becomes "nul", then "NUL", and is a
    // device.
    name = name.substr(0, name.find('.'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(std::begin(devices), std::end(devices), name) != std::end(devices))
        return true;
    // The digit must be 1 to 9 and the last character: COM1 is a device, COM0 and COM10 are not.
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

// Why Windows cannot create a file or folder of this name as it is, or the empty text.
std::string NameRefusal(const std::string& name)
{
    // The byte is unsigned so that the bytes of a multi-byte UTF-8 character, 0x80 and above, do
    // not count as control characters. A colon is left to IsContainedPath, which PathRefusal asks
    // first.
    for (const unsigned char c : name)
        if (c < 0x20 || std::string("<>\"|?*").find(static_cast<char>(c)) != std::string::npos)
            return "Windows does not allow control characters or any of <>\"|?* in a name";
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return "Windows drops a name's trailing dot or blank, so the file would never be found under its name";
    if (IsDeviceName(name))
        return "\"" + name + "\" is a device name on Windows";
    return std::string();
}

bool IsValidUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's high bits give the sequence's length. A stray continuation byte or a
        // lead byte of 0xF8 and above gives 0, which is refused, as is a sequence cut off by the
        // end of the text.
        const size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + length > text.size())
            return false;
        // The mask keeps the lead byte's payload bits, and each continuation byte adds six more:
        // E4 B8 AD gives 4, then 0x138, then 0x4E2D.
        uint32_t point = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return false;
            point = point << 6 | (next & 0x3F);
        }
        // The smallest code point that needs each length, indexed by length, catches overlong
        // spellings: C0 AF decodes to 0x2F, a slash that needs one byte, and is refused. Surrogate
        // halves and values above 0x10FFFF are no characters either.
        static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// The updater treats a file named like itself as its own new copy, keeps its records beside itself and refuses a
// list that would overwrite them.
std::string UpdaterFileRefusal(const std::string& path)
{
    const std::string folded = FoldedPath(path);
    if (folded.substr(folded.find_last_of('\\') + 1) == "update.exe" && path != "update.exe")
        return "the updater takes a file of its own name for its new copy; only update.exe in the top folder, in "
               "exactly that spelling, replaces it";
    return OwnFileRefusal(path);
}

} // namespace

std::string PathRefusal(const std::string& relative, unsigned codePage)
{
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    // The encoding is tested first because the later steps split, fold and convert the text as
    // UTF-8.
    if (!IsValidUtf8(path))
        return "the name is not UTF-8, which is how the answer carries names";
    if (!IsContainedPath(path))
        return "the updater refuses a path that could leave its folder (a colon, a leading slash or a "
               "parent-folder spelling) and skips the file";
    size_t start = 0;
    // Each component is tested by itself, the last one too: "data\a.txt" gives "data" from 0 to 4
    // and "a.txt" from 5 to 10, and the next start, 11, ends the loop.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('\\', start), path.size());
        const std::string reason = NameRefusal(path.substr(start, end - start));
        if (!reason.empty())
            return reason;
        start = end + 1;
    }
    const std::string ownFile = UpdaterFileRefusal(path);
    if (!ownFile.empty())
        return ownFile;
    // Only whether the conversion succeeds matters; the converted text is dropped.
    std::string narrow;
    if (!Utf8ToCodePage(path, codePage, &narrow))
        return "the client's code page " + std::to_string(codePage) +
               " cannot write this name, and the updater refuses a list with such a name as a whole";
    return std::string();
}

std::string FoldedPath(const std::string& relative)
{
    std::string key = CaseFoldedUtf8(relative);
    std::replace(key.begin(), key.end(), '/', '\\');
    return key;
}

std::vector<std::string> ReleaseRefusals(const std::vector<std::string>& relativePaths, unsigned codePage)
{
    // The map is filled before any path is judged, since a ".tmp" file may be listed ahead of the
    // file whose download it collides with. emplace keeps the first index of a key, so of "a.dat"
    // and "A.DAT" the second is refused.
    std::map<std::string, size_t> firstOfKey;
    for (size_t i = 0; i < relativePaths.size(); ++i)
        firstOfKey.emplace(FoldedPath(relativePaths[i]), i);
    std::vector<std::string> reasons;
    for (size_t i = 0; i < relativePaths.size(); ++i) {
        std::string reason = PathRefusal(relativePaths[i], codePage);
        const std::string key = FoldedPath(relativePaths[i]);
        const size_t first = firstOfKey[key];
        if (reason.empty() && first != i)
            reason = "is one file on Windows with " + relativePaths[first] + ", listed before it";
        // "a.dat.tmp" is looked up as "a.dat" by folded key, so differing letter case still
        // collides. A file named just ".tmp" has no name left to look up and is exempt.
        const auto downloadOf = key.size() > 4 && key.compare(key.size() - 4, 4, ".tmp") == 0
                                    ? firstOfKey.find(key.substr(0, key.size() - 4))
                                    : firstOfKey.end();
        if (reason.empty() && downloadOf != firstOfKey.end())
            reason = "is where the updater downloads " + relativePaths[downloadOf->second] + ", and would be overwritten";
        // One entry is added for each path, empty ones included, so a reason's index is its path's
        // index.
        reasons.push_back(reason);
    }
    return reasons;
}
