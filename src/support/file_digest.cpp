// File reading and MD5 hex digests through one Crypto++ filter chain: MD5 in a HashFilter, a HexEncoder, a
// StringSink.
#include "support/file_digest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

// Must come before md5.h, which otherwise warns that MD5 is weak.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

namespace {

// MD5 of everything the attached source pumps, as hexadecimal text (upper case, as the encoder writes it).
template <class Feed>
std::string HexDigestOf(Feed&& feed)
{
    std::string result;
    try {
        CryptoPP::Weak1::MD5 md5;
        // The filter owns the encoder, and the encoder its sink; md5 and result are only referred
        // to, so both are declared before it.
        CryptoPP::HashFilter filter(md5, new CryptoPP::HexEncoder(new CryptoPP::StringSink(result)));
        feed(filter);
        // Only the message end makes the filter compute the digest and push it through the encoder
        // into result.
        filter.MessageEnd();
    } catch (...) {
        // A failure part way must not leave a partial digest, so every exception becomes the empty
        // text.
        result.clear();
    }
    return result;
}

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string ReadFileText(const std::string& path)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return std::string();
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string Md5Hex(const std::string& data, bool upperCase)
{
    std::string hex = HexDigestOf([&data](CryptoPP::HashFilter& filter) {
        // The source deletes what it is attached to, so a Redirector stands between it and the
        // caller's filter. DATA_ONLY holds back the source's own message end; passed on, it would
        // finish the digest early and HexDigestOf's MessageEnd would append a second one.
        CryptoPP::StringSource source(data, true, new CryptoPP::Redirector(filter, CryptoPP::Redirector::DATA_ONLY));
    });
    return upperCase ? hex : Lowered(hex);
}

std::string FileMd5Hex(const std::string& path)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return std::string();
    return StreamMd5Hex(file);
}

std::string StreamMd5Hex(std::istream& input)
{
    if (!input.good()) // a file stream that could not be opened
        return std::string();
    // Read in blocks of 1 MiB: memory stays bounded whatever the size.
    std::string hex = HexDigestOf([&input](CryptoPP::HashFilter& filter) {
        std::vector<char> block(1u << 20);
        // A short last block makes read fail with gcount above zero, so it is still hashed. For
        // 1.5 MiB, the first read succeeds, the second fails with 524,288 bytes, and the third
        // gets none and ends the loop.
        while (input.read(block.data(), static_cast<std::streamsize>(block.size())) || input.gcount() > 0)
            filter.Put(reinterpret_cast<const CryptoPP::byte*>(block.data()), static_cast<size_t>(input.gcount()));
        // The loop ends alike at the end of the input and on an error; throwing makes HexDigestOf
        // clear the result.
        if (input.bad())
            throw std::ios_base::failure("read failed");
    });
    return Lowered(hex);
}

bool SameDigest(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads b for as long as a lasts.
    return !a.empty() && a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct CMd5Stream::CState {
    CryptoPP::Weak1::MD5 Md5;
};

CMd5Stream::CMd5Stream() : State(new CState) {}

// Defined here, where CState is complete, as the unique_ptr needs to delete it.
CMd5Stream::~CMd5Stream() = default;

void CMd5Stream::Put(const char* data, size_t size)
{
    State->Md5.Update(reinterpret_cast<const CryptoPP::byte*>(data), size);
}

std::string CMd5Stream::HexDigest()
{
    CryptoPP::byte digest[CryptoPP::Weak1::MD5::DIGESTSIZE];
    // Final also restarts the hash, so the next Put begins a new digest.
    State->Md5.Final(digest);
    return LowerHexText(digest, sizeof digest);
}

std::string LowerHexText(const unsigned char* bytes, size_t size)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        // High four bits first: 0x3c gives "3c".
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
    }
    return text;
}
