// The files the updater keeps beside the program, which no file list may overwrite, and its own executable.
#pragma once

#include <string>

// Why a path relative to the program folder names one of the updater's own files: its records (update.kq,
// update.release, update.log and update.log.1, update.lines, the kept answers update.answer and update.staged and
// their lines' update.<line>.answer and update.<line>.staged, and the temporaries they are written through), the
// download of its own new copy (update.exe.tmp), a file's patch (any "<name>.tmp.patch") or a download's resume
// record (any "<name>.tmp.resume", or the patch's "<name>.tmp.patch.resume"). Empty for any other path. Compared
// as Windows compares names: ASCII letter case, either slash, and trailing dots and spaces of a component aside.
std::string OwnFileRefusal(const std::string& relative);

// Whether a relative path is the updater's own executable: the top folder's update.exe, the one file the client's
// hand-off replaces.
bool IsUpdaterItself(const std::string& relative);
