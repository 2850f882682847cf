// The signed release the site a publish replaces serves, so that a publish never hands out a release number that
// updaters have seen with another list.
#pragma once

#include <cstdint>
#include <string>

struct CServedAnswer {
    bool Signed = false;  // the answer carries a Release and a Signature beside its list
    int32_t Release = 0;  // when signed
    std::string Answer{}; // the answer's bytes, when signed
    int32_t Staged = 0;   // the release a staged rollout points to; 0 when none
};

// Reads the answer the output folder serves on the line (the default line when channel is empty); an unsigned,
// unreadable or absent one gives Signed false.
CServedAnswer ReadServedAnswer(const std::string& outputFolder, const std::string& channel = std::string());

// Why a publish as release may not replace the served answer, or the empty text. newAnswer is the answer the
// publish made, or null before it is made: a lower number is refused at once, the same number only when the
// answer differs (serving the very same list again is fine). A number at or below a staged release is refused.
std::string ReleaseNumberRefusal(const CServedAnswer& served, int32_t release, const std::string* newAnswer);
