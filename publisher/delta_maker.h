// Making the delta patch that rebuilds a release's file from an earlier version of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Called now and then with the bytes of the new file encoded so far and its whole length.
using DeltaProgress = std::function<void(uint64_t done, uint64_t total)>;

// Writes the patch rebuilding newPath from earlierPath into deltaPath (all UTF-8 paths). False, with the reason in
// error and nothing left at deltaPath, when a file cannot be read or the patch cannot be written.
bool MakeDelta(const std::string& earlierPath, const std::string& newPath, const std::string& deltaPath,
               const DeltaProgress& progress, std::string* error);
