// The output a web server serves is a symbolic link to the newest site folder beside it, switched by one rename
// of a new link over the old one: a reader of the output finds the earlier site or the new one, never nothing.
//
// Beside an output "site": site.site-<n> (the site folders, the link's target the newest), and while a publish
// runs site.publishing-<pid> (what it builds), site.link-<pid> (the new link) and, for a folder being moved
// aside, site.previous-<pid>.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A sibling of the output for a purpose, unique to this process: <output>.<purpose>-<pid>.
std::filesystem::path BesideOutput(const std::filesystem::path& output, const std::string& purpose);

// Puts the staged site (a folder beside the output) in the output's place: its files and folders flushed to the
// disk, renamed to the next site folder, the output switched to it by one rename and the names beside it flushed
// (a power cut after a publish that succeeded finds its site), then the earlier site folder removed. An output
// that is a plain folder (from a publish before links) is moved aside once, just before the link takes its place;
// where the system makes no symbolic link, the site folder itself is moved into place that way. False with the
// reason, the output as it was; notes get what could not be cleaned up.
bool SwitchSite(const std::filesystem::path& output, const std::filesystem::path& staged,
                std::vector<std::string>* notes, std::string* error);

// What interrupted publishes left beside the output: removed, each named in notes, when the process that left it
// no longer runs. False with the reason when another publish into the output is running now.
bool ClearLeftovers(const std::filesystem::path& output, std::vector<std::string>* notes, std::string* error);
