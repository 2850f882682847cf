// The keyed updater's test of a file list: the signature first, then the release against the record.
#include "check/signed_list.h"

#include <ctime>

#include "check/list_expiry.h"
#include "support/signature.h"
#include "support/update_log.h"

namespace {

std::string SignedListHead(int32_t release)
{
    return "update.exe file list\n" + std::to_string(release) + "\n";
}

// Whether any of the keys, written one after another with a comma between, signed the message: a build trusts
// the current key and the next while the publisher moves from one to the other.
bool SignedByAnyKey(const std::string& publicKeysHex, const std::string& message, const std::string& signatureBase64)
{
    size_t from = 0;
    for (;;) {
        const size_t comma = publicKeysHex.find(',', from);
        if (SignatureValid(publicKeysHex.substr(from, comma - from), message, signatureBase64))
            return true;
        if (comma == std::string::npos)
            return false;
        from = comma + 1;
    }
}

} // namespace

std::string ListExpiryRefusal(const std::string& fileList)
{
    int64_t expires = 0;
    std::string written;
    if (!ReadListExpiry(fileList, &expires, &written))
        return written.empty() ? "the signed file list states no expiry"
                               : "the signed file list's expiry " + LogQuote(written) + " is not a UTC time";
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now <= expires + ExpiryGraceSeconds)
        return std::string();
    return "the signed file list expired at " + written + "; this computer's clock reads " + UtcText(now) +
           " (a day's grace for clocks set ahead)";
}

std::string SignedListText(int32_t release, const std::string& fileList)
{
    return SignedListHead(release) + fileList;
}

bool VerifySignedFileList(const std::string& publicKeysHex, int32_t release, const std::string& signatureBase64,
                          std::string* fileList)
{
    const std::string head = SignedListHead(release);
    fileList->insert(0, head);
    const bool signedByKey = SignedByAnyKey(publicKeysHex, *fileList, signatureBase64);
    fileList->erase(0, head.size());
    std::string refusal;
    if (!signedByKey)
        refusal = "the file list is not signed by the publisher's key";
    else if (release < 0 || release > MaxRelease) // past the record's reach it would read as none
        refusal = "signed release " + std::to_string(release) + " is outside 0.." + std::to_string(MaxRelease);
    else
        refusal = ListExpiryRefusal(*fileList);
    if (!refusal.empty()) {
        LogEvent("check: " + refusal + ": refused");
        std::string().swap(*fileList);
        return false;
    }
    LogEvent("check: signed release " + std::to_string(release) + " verified, file list of " +
             std::to_string(fileList->size()) + " bytes");
    return true;
}
