// The keyed updater's test of an answer: the signature first, then the release against the record.
#include "check/signed_list.h"

#include "check/release_record.h"
#include "support/json_document.h"
#include "support/signature.h"

std::string SignedListText(int32_t release, const std::string& fileList)
{
    return "update.exe file list\n" + std::to_string(release) + "\n" + fileList;
}

bool TakeSignedFileList(const CJsonDocument& envelope, const std::string& publicKeyHex, std::string* fileList)
{
    std::string list = envelope.GetString("/ResultData");
    const int32_t release = envelope.GetInt("/Release");
    if (release < 0 || !SignatureValid(publicKeyHex, SignedListText(release, list), envelope.GetString("/Signature")))
        return false;
    const int32_t newest = AcceptedRelease();
    if (release < newest)
        return false;
    if (release > newest)
        RecordAcceptedRelease(release);
    *fileList = std::move(list);
    return true;
}
