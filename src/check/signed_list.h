// Signed file lists: what the publisher's signature covers, and the keyed updater's verdict on a list.
//
// A signed answer carries the file list as a JSON string in "ResultData", so that both sides hold the same
// bytes, and beside it "Release" (0 to MaxRelease) and "Signature" (base64 of the Ed25519 signature of
// SignedListText):
//   {"BaseRequest":{"success":1},"ResultData":"{\"Expires\":\"...\",\"File\":[...]}","Release":7,"Signature":"..."}
#pragma once

#include <cstdint>
#include <string>

// The highest release number: nine decimal digits, which the record beside the program can always hold.
const int32_t MaxRelease = 999999999;

// The bytes signed: a line naming them, the release number in decimal, a line feed, the file list's text.
std::string SignedListText(int32_t release, const std::string& fileList);

// Why the list may not be taken for its expiry (none stated, malformed, or past it with a day's grace), or the
// empty text.
std::string ListExpiryRefusal(const std::string& fileList);

// Keeps the file list when one of the keys (64 hexadecimal digits each, a comma between two) signed it together
// with the release, the release is 0 to MaxRelease and the list has not expired (its "Expires" member, a day's
// grace given for clocks). Otherwise empties the list and returns false. The list is verified in place, so that
// no second copy of it is made. Whether the install may take the release is decided after (release_choice.h).
bool VerifySignedFileList(const std::string& publicKeysHex, int32_t release, const std::string& signatureBase64,
                          std::string* fileList);
