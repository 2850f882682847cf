// FileContentDigest: MD5 and SHA-256 fed from the same blocks, so that a strong check reads the file only once.
#include "support/content_digest.h"

#include <fstream>
#include <memory>
#include <new>
#include <vector>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include "support/file_digest.h"

namespace {

template <class Hash>
std::string LowerHex(Hash& hash)
{
    std::vector<CryptoPP::byte> digest(hash.DigestSize());
    hash.Final(digest.data());
    return LowerHexText(digest.data(), digest.size());
}

} // namespace

namespace {

const size_t BlockBytes = 1u << 20;

CContentDigest ReadContentDigest(const std::string& path, bool strong)
{
    CContentDigest content;
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return content;
    CryptoPP::Weak1::MD5 md5;
    CryptoPP::SHA256 sha256;
    // Not zeroed: filling 1 MiB for each of 100,000 small files took a sixth of a repair's time.
    const std::unique_ptr<char[]> block(new char[BlockBytes]);
    int64_t length = 0;
    while (file.read(block.get(), static_cast<std::streamsize>(BlockBytes)) || file.gcount() > 0) {
        const auto* bytes = reinterpret_cast<const CryptoPP::byte*>(block.get());
        const auto count = static_cast<size_t>(file.gcount());
        md5.Update(bytes, count);
        if (strong)
            sha256.Update(bytes, count);
        length += static_cast<int64_t>(count);
    }
    if (file.bad())
        return content;
    content.Md5 = LowerHex(md5);
    content.Sha256 = strong ? LowerHex(sha256) : std::string();
    content.Length = length;
    return content;
}

} // namespace

CContentDigest FileContentDigest(const std::string& path, bool strong)
{
    // Short of memory for the read block the file has no digest, as one that cannot be read.
    try {
        return ReadContentDigest(path, strong);
    } catch (const std::bad_alloc&) {
        return CContentDigest();
    }
}

bool SameContent(const CContentDigest& content, const CContentDigest& expected)
{
    if (!SameDigest(content.Md5, expected.Md5))
        return false;
    if (!expected.Sha256.empty() && !SameDigest(content.Sha256, expected.Sha256))
        return false;
    return expected.Length < 0 || content.Length == expected.Length;
}
