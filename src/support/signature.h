// Ed25519 signatures as they travel: keys as 64 hexadecimal digits, signatures in base64.
#pragma once

#include <string>

// Whether the public key signed the message with the signature. False for any malformed key or signature.
bool SignatureValid(const std::string& publicKeyHex, const std::string& message, const std::string& signatureBase64);

// A fresh key pair from the system's random source; false when it cannot be made.
bool MakeSigningKeys(std::string* privateKeyHex, std::string* publicKeyHex);

// The message's signature by the private key; false for a malformed key.
bool SignMessageText(const std::string& privateKeyHex, const std::string& message, std::string* signatureBase64);
