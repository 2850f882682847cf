// The keyed updater's test of a file list: the signature first, then the release against the record.
#include "check/signed_list.h"

#include "check/release_record.h"
#include "support/signature.h"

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
    if (!signedByKey || release < 0 || release > MaxRelease || release < AcceptedRelease()) {
        std::string().swap(*fileList);
        return false;
    }
    if (release > AcceptedRelease())
        RecordAcceptedRelease(release);
    return true;
}
