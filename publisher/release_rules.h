// What clients would not install: the updater's own refusals and what Windows cannot create, found before a
// release is published.
#pragma once

#include <string>
#include <vector>

// The client's code page when none is given: Simplified Chinese Windows, as the client's users have.
const unsigned DefaultClientCodePage = 936;

// Why a client could not install a file at this relative path (UTF-8, "/" or "\" between folders), or the empty
// text when it can: a path that could leave the program folder, a name Windows cannot create or changes, or a
// name the client's code page cannot write, for which the updater refuses the whole list.
std::string PathRefusal(const std::string& relative, unsigned codePage);

// The path as Windows compares names: backslashes, letters folded to lower case.
std::string FoldedPath(const std::string& relative);

struct CRefusedFile {
    std::string Relative;
    std::string Reason;
};

// Every file of a release (relative UTF-8 paths with "/") a client could not install, in list order: the
// reasons of PathRefusal, names that differ from an earlier one only in letter case (one file on Windows), and
// a file named as another's download (".tmp"), which the updater overwrites while it updates that one.
std::vector<CRefusedFile> RefusedReleaseFiles(const std::vector<std::string>& relativePaths, unsigned codePage);
