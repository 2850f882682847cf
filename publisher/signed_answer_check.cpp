// The signed answer's envelope and list read as a keyed updater reads them, each refusal put in plain words.
#include "publisher/signed_answer_check.h"

#include "check/list_expiry.h"
#include "check/signed_list.h"
#include "publisher/expiry_date.h"
#include "support/json_document.h"
#include "support/signature.h"

namespace {

// "a.pub", "a.pub or b.pub", ...
std::string KeyNames(const std::vector<CNamedKey>& keys)
{
    std::string names;
    // With three keys the loop gives "a.pub, b.pub or c.pub". The test for the last key is reached
    // only from the second key on, so a single name gets no separator.
    for (size_t i = 0; i < keys.size(); ++i)
        names += (i == 0 ? "" : i + 1 == keys.size() ? " or " : ", ") + keys[i].Name;
    return names;
}

// Takes the distance whichever way it runs and drops the remainder, so 5400 seconds reads "1
// hours" and anything under an hour "0 hours".
std::string Span(int64_t seconds)
{
    const int64_t hours = (seconds < 0 ? -seconds : seconds) / 3600;
    // Hours are kept up to 47, since two days is the first length where dropping the remainder
    // stays readable: 47 hours is "47 hours", 71 hours is "2 days".
    return hours >= 48 ? std::to_string(hours / 24) + " days" : std::to_string(hours) + " hours";
}

// The list's Expires against now.
void CheckExpiry(const std::string& list, int64_t now, CSigningReport* report)
{
    CJsonDocument document;
    int64_t expires = 0;
    // A list that does not parse gives the same empty text as one without Expires, so both end in
    // the problem below.
    const std::string text = document.Parse(list) ? document.GetText("/Expires") : std::string();
    if (text.empty()) {
        report->Problems.push_back("the signed list states no Expires: keyed updaters refuse it");
        return;
    }
    if (!ReadUtcText(text, &expires)) {
        report->Problems.push_back("Expires \"" + text + "\" is not a UTC time as YYYY-MM-DDTHH:MM:SSZ: keyed "
                                                         "updaters refuse the list");
        return;
    }
    // Grace moves the moment of refusal, not the expiry. The later limit is tested first, because
    // a time past it is past the expiry too. Both limits count as reached at the exact second, and
    // a list in its grace is already a problem, not a note.
    const int64_t refused = expires + ExpiryGraceSeconds;
    if (now >= refused)
        report->Problems.push_back("the list expired at " + text + ", " + Span(now - expires) +
                                   " ago: keyed updaters refuse it; publish again with a higher --release");
    else if (now >= expires)
        report->Problems.push_back("the list expired at " + text + ": keyed updaters refuse it from " +
                                   UtcText(refused) + " on (a day's grace for players' clocks); publish "
                                                          "again with a higher --release");
    else
        report->Notes.push_back("the list is valid until " + text + ", for " + Span(expires - now) +
                                "; publish again with a higher --release before then");
}

} // namespace

// Gathers findings instead of stopping at the first, so one report can name a bad release, a
// signature that does not match and an expired list together. Only an answer that is not JSON or
// shows no sign of signing returns early.
CSigningReport CheckSigning(const std::string& answer, const std::vector<CNamedKey>& keys, int64_t now)
{
    CSigningReport report;
    CJsonDocument envelope;
    if (!envelope.Parse(answer))
        return report; // the answer's own check says it is not JSON
    const std::string list = envelope.GetText("/ResultData"), signature = envelope.GetString("/Signature");
    // Any one of the three fields is enough. An answer with a Release but no Signature is thus
    // judged as a signed one with a part missing, and the report names that part.
    const bool looksSigned = !list.empty() || !signature.empty() || !envelope.GetString("/Release").empty();
    if (!looksSigned) {
        // Without keys an unsigned answer is acceptable, and the report comes back with neither
        // problems nor notes.
        if (!keys.empty())
            report.Problems.push_back("the answer is not signed: updaters built with " + KeyNames(keys) +
                                      " refuse it");
        return report;
    }
    // A release out of range is reported here but does not end the check, so the value must be
    // tested again before it is used below.
    const int64_t release = envelope.GetCount("/Release");
    if (release < 0 || release > MaxRelease)
        report.Problems.push_back("Release is missing or not a whole number from 0 to " +
                                  std::to_string(MaxRelease) + ": keyed updaters refuse the list");
    if (list.empty())
        report.Problems.push_back("ResultData is not the file list as a JSON string, which a signature covers: "
                                  "keyed updaters refuse it");
    if (signature.empty())
        report.Problems.push_back("the answer has no Signature: keyed updaters refuse it");
    if (keys.empty()) {
        report.Notes.push_back("signed release " + std::to_string(release) + "; the signature was not verified "
                               "(give the publisher's public key file with --public-key)");
    } else if (!signature.empty() && release >= 0 && release <= MaxRelease) {
        // The range test in the branch above comes before this narrowing to int32_t. Release and
        // list go into one signed text, so a signature made for release 7 does not pass for the
        // same list sent as release 8.
        const std::string signedText = SignedListText(static_cast<int32_t>(release), list);
        const CNamedKey* by = nullptr;
        // Keys are tried in the caller's order. Once one matches, the test of by skips the
        // remaining verifications, and the note names that first match.
        for (const CNamedKey& key : keys)
            if (!by && SignatureValid(key.Hex, signedText, signature))
                by = &key;
        if (by)
            report.Notes.push_back("signed release " + std::to_string(release) + ": the signature is by the key in " +
                                   by->Name);
        else
            report.Problems.push_back("the signature is not by the key in " + KeyNames(keys) +
                                      ", or the list or its release was changed after signing: updaters built "
                                      "with " + (keys.size() > 1 ? "those keys" : "that key") + " refuse it");
    }
    // Runs whatever the signature's result was. An empty list is left out because its problem was
    // already added above.
    if (!list.empty())
        CheckExpiry(list, now, &report);
    return report;
}
