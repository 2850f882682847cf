// The keyed updater's test of a file list: the signature first, then the release against the record.
#include "check/signed_list.h"

#include "check/release_record.h"
#include "support/signature.h"
#include "support/update_log.h"

namespace {

std::string SignedListHead(int32_t release)
{
    return "update.exe file list\n" + std::to_string(release) + "\n";
}

} // namespace

std::string SignedListText(int32_t release, const std::string& fileList)
{
    return SignedListHead(release) + fileList;
}

bool AcceptSignedFileList(const std::string& publicKeyHex, int32_t release, const std::string& signatureBase64,
                          std::string* fileList)
{
    const std::string head = SignedListHead(release);
    fileList->insert(0, head);
    const bool signedByKey = SignatureValid(publicKeyHex, *fileList, signatureBase64);
    fileList->erase(0, head.size());
    // A release past the record's reach would be recorded as unreadable, which reads as none: refused.
    const int32_t newest = AcceptedRelease();
    if (!signedByKey || release < 0 || release > MaxRelease || release < newest) {
        LogEvent(!signedByKey ? "check: the file list is not signed by the publisher's key: refused"
                              : "check: signed release " + std::to_string(release) + " is outside 0.." +
                                    std::to_string(MaxRelease) + " or older than release " +
                                    std::to_string(newest) + ", the newest accepted: refused");
        std::string().swap(*fileList);
        return false;
    }
    LogEvent("check: signed release " + std::to_string(release) + " accepted, file list of " +
             std::to_string(fileList->size()) + " bytes");
    if (release > newest)
        RecordAcceptedRelease(release);
    return true;
}
