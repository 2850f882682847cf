// What a file list says about where an install goes next, read without building the list's document: the
// release line it belongs to ("Channel") and the staged rollout it points to ("Rollout").
//
// {"Expires":"...","File":[...],"Channel":"beta","Rollout":{"Release":9,"Percent":10}}
// Rollout: release 9's list lies beside the answer at releases/9, for the installs whose rollout number (0 to
// 99) is below Percent.
#pragma once

#include <cstdint>
#include <string>

struct CListRouting {
    std::string Channel;         // the default line when empty
    bool HasRollout = false;
    int32_t RolloutRelease = 0;  // 1 to MaxRelease
    int32_t RolloutPercent = 0;  // 0 to 100
};

// The list's top-level "Channel" and "Rollout"; false when either is there but malformed (a name that is no
// channel name, a rollout without both numbers or with one out of range).
bool ReadListRouting(const std::string& fileList, CListRouting* routing);

// The address of a rollout's list: the folder of the answer's address and releases/<release>.
std::string RolloutListUrl(const std::string& checkUrl, int32_t release);
