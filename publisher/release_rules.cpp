// The refusal rules of a release, shared by publish and check.
#include "publisher/release_rules.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/text_encoding.h"
#include "support/program_path.h"

namespace {

// Devices Windows opens in place of a file of that name, with any extension.
bool IsDeviceName(std::string name)
{
    name = name.substr(0, name.find('.'));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(std::begin(devices), std::end(devices), name) != std::end(devices))
        return true;
    return name.size() == 4 && (name.rfind("COM", 0) == 0 || name.rfind("LPT", 0) == 0) && name[3] >= '1' &&
           name[3] <= '9';
}

// Why Windows cannot create a file or folder of this name as it is, or the empty text.
std::string NameRefusal(const std::string& name)
{
    for (const unsigned char c : name)
        if (c < 0x20 || std::string("<>\"|?*").find(static_cast<char>(c)) != std::string::npos)
            return "Windows does not allow control characters or any of <>\"|?* in a name";
    if (!name.empty() && (name.back() == '.' || name.back() == ' '))
        return "Windows drops a name's trailing dot or blank, so the file would never be found under its name";
    if (IsDeviceName(name))
        return "\"" + name + "\" is a device name on Windows";
    return std::string();
}

} // namespace

std::string PathRefusal(const std::string& relative, unsigned codePage)
{
    std::string path = relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    if (!IsContainedPath(path))
        return "the updater refuses a path that could leave its folder (a colon, a leading slash or a "
               "parent-folder spelling) and skips the file";
    size_t start = 0;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('\\', start), path.size());
        const std::string reason = NameRefusal(path.substr(start, end - start));
        if (!reason.empty())
            return reason;
        start = end + 1;
    }
    std::string narrow;
    if (!Utf8ToCodePage(path, codePage, &narrow))
        return "the client's code page " + std::to_string(codePage) +
               " cannot write this name, and the updater refuses a list with such a name as a whole";
    return std::string();
}

std::string FoldedPath(const std::string& relative)
{
    std::string key = relative;
    for (char& c : key)
        c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return key;
}

std::vector<CRefusedFile> RefusedReleaseFiles(const std::vector<std::string>& relativePaths, unsigned codePage)
{
    std::map<std::string, std::string> firstOfKey;
    for (const std::string& path : relativePaths)
        firstOfKey.emplace(FoldedPath(path), path);
    std::vector<CRefusedFile> refused;
    for (const std::string& path : relativePaths) {
        std::string reason = PathRefusal(path, codePage);
        const std::string key = FoldedPath(path);
        const std::string& first = firstOfKey[key];
        if (reason.empty() && first != path)
            reason = "differs from " + first + " only in letter case; on Windows both are one file";
        const auto downloadOf = key.size() > 4 && key.compare(key.size() - 4, 4, ".tmp") == 0
                                    ? firstOfKey.find(key.substr(0, key.size() - 4))
                                    : firstOfKey.end();
        if (reason.empty() && downloadOf != firstOfKey.end())
            reason = "is where the updater downloads " + downloadOf->second + ", and would be overwritten";
        if (!reason.empty())
            refused.push_back({path, reason});
    }
    return refused;
}
