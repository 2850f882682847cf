// Both digests fed from one read: a site of a few GB is read once, not twice.
#include "publisher/file_digests.h"

#include <filesystem>
#include <fstream>
#include <vector>

// Feeds each block of 1 MiB to MD5 and SHA-256 in turn and returns both as lowercase hex, or two
// empty strings when opening or reading fails. This define has to stand before the Crypto++
// headers, which look at it.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

namespace {

std::string LowerHex(CryptoPP::HashTransformation& hash)
{
    std::vector<CryptoPP::byte> digest(hash.DigestSize());
    hash.Final(digest.data());
    std::string hex;
    CryptoPP::HexEncoder encoder(nullptr, false);
    encoder.Put(digest.data(), digest.size());
    encoder.MessageEnd();
    hex.resize(static_cast<size_t>(encoder.MaxRetrievable()));
    encoder.Get(reinterpret_cast<CryptoPP::byte*>(&hex[0]), hex.size());
    return hex;
}

} // namespace

CFileDigests Utf8PathDigests(const std::string& path)
{
    std::ifstream file(std::filesystem::u8path(path), std::ios::in | std::ios::binary);
    if (!file)
        return {};
    CryptoPP::Weak1::MD5 md5;
    CryptoPP::SHA256 sha256;
    std::vector<char> block(1 << 20);
    // A shorter last block makes read fail, yet gcount still counts its bytes, so they are hashed
    // before the next read ends the loop.
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
        const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(block.data());
        md5.Update(bytes, static_cast<size_t>(file.gcount()));
        sha256.Update(bytes, static_cast<size_t>(file.gcount()));
    }
    // Reaching the end sets eof and fail, not bad; after a read error the digests would cover only
    // part of the file.
    if (file.bad())
        return {};
    return {LowerHex(md5), LowerHex(sha256)};
}
