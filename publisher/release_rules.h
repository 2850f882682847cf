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

// The path as Windows compares names: backslashes, and every letter case-folded (Unicode's simple case folding,
// as NTFS's upcase table equates names: "Α.dat" and "α.dat" are one key).
std::string FoldedPath(const std::string& relative);

// For each path of a release or an answer (relative UTF-8 paths, "/" or "\" between folders), in order, why a
// client could not install it, or the empty text: the reasons of PathRefusal, a path that is one file on
// Windows with an earlier one (the same, or differing only in letter case), and a file named as another's
// download (".tmp"), which the updater overwrites while it updates that one.
std::vector<std::string> ReleaseRefusals(const std::vector<std::string>& relativePaths, unsigned codePage);
