// The updater's own files: their names folded as Windows folds them before they are compared.
#include "support/own_files.h"

#include <algorithm>
#include <cctype>

namespace {

// Lower case, backslashes, no empty or "." components, and each component without its trailing dots and spaces,
// which Windows drops: every spelling Windows resolves to one name in the folder folds alike.
std::string Folded(const std::string& relative)
{
    std::string folded, component;
    const auto flush = [&] {
        component.erase(std::min(component.size(), component.find_last_not_of(". ") + 1));
        if (!component.empty())
            folded += (folded.empty() ? "" : "\\") + component;
        component.clear();
    };
    for (const char c : relative) {
        if (c == '/' || c == '\\')
            flush();
        else
            component += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    flush();
    return folded;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

std::string OwnFileRefusal(const std::string& relative)
{
    const std::string folded = Folded(relative);
    for (const char* record : {"update.kq", "update.release", "update.log", "update.log.1", "update.rollout",
                               "update.channel", "update.lines", "update.digests"})
        if (folded == record || folded == std::string(record) + ".tmp")
            return "the updater keeps its own record of this name beside itself";
    if (folded.rfind("update.release.", 0) == 0) // a release line's record
        return "the updater keeps its own record of this name beside itself";
    // A kept answer or staged list, the default line's or another's (update.<line>.answer), and its temporary.
    for (const char* kept : {".answer", ".staged"})
        if (folded.rfind("update.", 0) == 0 && (EndsWith(folded, kept) || EndsWith(folded, std::string(kept) + ".tmp")))
            return "the updater keeps its own record of this name beside itself";
    if (folded == "update.exe.tmp")
        return "the updater downloads its own new copy under this name";
    if (EndsWith(folded, ".tmp.resume") || EndsWith(folded, ".tmp.patch.resume"))
        return "the updater keeps a download's resume record under this name";
    if (EndsWith(folded, ".tmp.patch"))
        return "the updater downloads a file's patch under this name";
    return std::string();
}

bool IsUpdaterItself(const std::string& relative)
{
    return Folded(relative) == "update.exe";
}
