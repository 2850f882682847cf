// Signed file lists: what the publisher's signature covers, and the keyed updater's verdict on an answer.
//
// A signed answer carries the file list as a JSON string in "ResultData", so that both sides hold the same
// bytes, and beside it "Release" (a non-negative 32-bit number) and "Signature" (base64 of the Ed25519
// signature of SignedListText):
//   {"BaseRequest":{"success":1},"ResultData":"{\"File\":[...]}","Release":7,"Signature":"..."}
#pragma once

#include <cstdint>
#include <string>

class CJsonDocument;

// The bytes signed: a line naming them, the release number in decimal, a line feed, the file list's text.
std::string SignedListText(int32_t release, const std::string& fileList);

// The envelope's file list, when the key signed it together with its release and that release is not older
// than the newest accepted; the release is then recorded as the newest. False, with nothing recorded,
// otherwise.
bool TakeSignedFileList(const CJsonDocument& envelope, const std::string& publicKeyHex, std::string* fileList);
