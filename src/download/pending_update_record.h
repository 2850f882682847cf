// The hand-off record update.kq that tells the client how to finish replacing the updater's own executable.
#pragma once

#include <string>

// Writes update.kq in targetDirectory: source (the downloaded file, made absolute), target, md5 and the
// process id of this updater. The record appears whole or not at all: nothing is written when the source's full
// path cannot be resolved or the record cannot be written whole. True when it was written.
bool WritePendingUpdateRecord(const std::string& targetDirectory, const std::string& tempPath,
                              const std::string& targetPath, const std::string& md5);
