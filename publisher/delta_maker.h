// Making the delta patch that rebuilds a release's file from an earlier version of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "support/delta_format.h"

// Called now and then with the bytes of the new file encoded so far and its whole length.
using DeltaProgress = std::function<void(uint64_t done, uint64_t total)>;

// How a patch is made. The defaults are what publishing uses; smaller segments and windows (within the format's
// limits) make the same kind of patch, and let tests reach several segments and placed windows with small files.
struct CDeltaSettings {
    uint32_t SegmentBytes = MaxDeltaSegmentBytes;
    uint32_t WindowBytes = MaxDeltaWindowBytes;
    // zstd's level for every frame; 0: DeltaLevelFor each frame.
    int Level = 0;
    // Segments encoded at once, each holding its window, segment and encoder (180 MiB at the defaults). One: on the
    // 2-core machine two at once made the pak of tools/bench-delta.sh in 3.1 to 4.2 s against 2.7 to 3.3 s. Each
    // segment then takes 0.19 s at level 3 alone and 0.38 s side by side: hashing a window of 96 MiB is bound by
    // memory, not by the core, and the first segments' page faults queue behind each other.
    unsigned Workers = 1;
};

// Writes the patch rebuilding newPath from earlierPath into deltaPath (all UTF-8 paths). False, with the reason in
// error and nothing left at deltaPath, when a file cannot be read or the patch cannot be written.
// progress is called from the encoding threads, one call at a time.
bool MakeDelta(const std::string& earlierPath, const std::string& newPath, const std::string& deltaPath,
               const DeltaProgress& progress, std::string* error);
// The same with settings of its own (a name apart, so that MakeDelta stays one function to pass around).
bool MakeDeltaWith(const std::string& earlierPath, const std::string& newPath, const std::string& deltaPath,
                   const DeltaProgress& progress, std::string* error, const CDeltaSettings& settings);

// The level publishing gives a frame over a window and a segment of these bytes together, chosen by measuring
// patch size against time (tools/bench-delta.sh; the figures are in delta_maker.cpp).
int DeltaLevelFor(uint64_t windowAndSegmentBytes);
