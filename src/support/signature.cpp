// Ed25519 through Crypto++; its exceptions stay inside this file.
#include "support/signature.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/osrng.h>
#include <cryptopp/xed25519.h>

namespace {

const size_t KeyBytes = 32;
const size_t SignatureBytes = 64;

// The bytes of a key written as exactly 64 hexadecimal digits; false for anything else.
bool KeyBytesFromHex(const std::string& hex, std::string* bytes)
{
    // The text is checked before decoding because HexDecoder skips characters that are not
    // hexadecimal digits instead of failing.
    if (hex.size() != KeyBytes * 2 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // StringSink appends, so old content has to go first.
    bytes->clear();
    // Each filter owns the one passed to it with new, so nothing is deleted here; true pumps the
    // whole input through at once.
    CryptoPP::StringSource(hex, true, new CryptoPP::HexDecoder(new CryptoPP::StringSink(*bytes)));
    return bytes->size() == KeyBytes;
}

std::string Hex(const CryptoPP::byte* bytes, size_t size)
{
    std::string hex;
    // The final false selects lower-case digits; KeyBytesFromHex reads either case.
    CryptoPP::StringSource(bytes, size, true, new CryptoPP::HexEncoder(new CryptoPP::StringSink(hex), false));
    return hex;
}

const CryptoPP::byte* Bytes(const std::string& text)
{
    return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

} // namespace

// Malformed input and a signature that does not match give the same false, so a caller cannot tell
// them apart.
bool SignatureValid(const std::string& publicKeyHex, const std::string& message, const std::string& signatureBase64)
{
    std::string key, signature;
    if (!KeyBytesFromHex(publicKeyHex, &key))
        return false;
    try {
        CryptoPP::StringSource(signatureBase64, true,
                               new CryptoPP::Base64Decoder(new CryptoPP::StringSink(signature)));
        // Base64Decoder skips characters outside its alphabet, so the decoded length is what
        // reveals a damaged or cut signature. It also ensures that the verifier gets the 64 bytes
        // it reads.
        if (signature.size() != SignatureBytes)
            return false;
        const CryptoPP::ed25519Verifier verifier(Bytes(key));
        return verifier.VerifyMessage(Bytes(message), message.size(), Bytes(signature), signature.size());
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

bool MakeSigningKeys(std::string* privateKeyHex, std::string* publicKeyHex)
{
    try {
        CryptoPP::AutoSeededRandomPool random;
        const CryptoPP::ed25519Signer signer(random);
        // The signer hands out its key through a general interface; the cast reaches the raw bytes
        // of both halves, which come from the same key object and therefore match.
        const auto& key = dynamic_cast<const CryptoPP::ed25519PrivateKey&>(signer.GetPrivateKey());
        *privateKeyHex = Hex(key.GetPrivateKeyBytePtr(), KeyBytes);
        *publicKeyHex = Hex(key.GetPublicKeyBytePtr(), KeyBytes);
        return true;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}

bool SignMessageText(const std::string& privateKeyHex, const std::string& message, std::string* signatureBase64)
{
    std::string key;
    if (!KeyBytesFromHex(privateKeyHex, &key))
        return false;
    try {
        // The private key is enough here, as the signer derives the public half from it.
        const CryptoPP::ed25519Signer signer(Bytes(key));
        // SignMessage writes into a buffer supplied by the caller, so the string must have its
        // full size beforehand.
        std::string signature(SignatureBytes, '\0');
        CryptoPP::AutoSeededRandomPool random; // unused by Ed25519, which is deterministic, but asked for
        signer.SignMessage(random, Bytes(message), message.size(), reinterpret_cast<CryptoPP::byte*>(&signature[0]));
        signatureBase64->clear();
        // The final false turns off line breaks: the 64 bytes become one line of 88 characters,
        // which SignatureValid decodes again.
        CryptoPP::StringSource(signature, true,
                               new CryptoPP::Base64Encoder(new CryptoPP::StringSink(*signatureBase64), false));
        return true;
    } catch (const CryptoPP::Exception&) {
        return false;
    }
}
