// update-publish check's judgement of a signed answer as keyed updaters make it: the signature against the
// publisher's public keys, the release number and the list's expiry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A public key and the file it came from, to name it in what check reports.
struct CNamedKey {
    std::string Name;
    std::string Hex;
};

// What check reports about signing: problems (a keyed updater would refuse the answer) and notes (what was and
// was not verified, and how long the list lives).
struct CSigningReport {
    std::vector<std::string> Problems;
    std::vector<std::string> Notes;
};

// Judges the answer's signing at the time now (seconds since 1970). With keys, an unsigned answer is a problem and
// a signed one must be signed by one of them; without, a signed answer's signature is noted as not verified.
CSigningReport CheckSigning(const std::string& answer, const std::vector<CNamedKey>& keys, int64_t now);
