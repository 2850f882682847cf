// File reading and MD5 hex digests through one Crypto++ filter chain.
#include "support/file_digest.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/files.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

namespace {

// Pumps everything from source through MD5 into hexadecimal text (upper case, as the encoder writes it).
template <class Source, class Input>
std::string HexDigestOf(Input&& input)
{
    std::string result;
    try {
        CryptoPP::Weak1::MD5 md5;
        Source source(input, true,
                      new CryptoPP::HashFilter(md5, new CryptoPP::HexEncoder(new CryptoPP::StringSink(result))));
    } catch (...) {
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
    std::string hex = HexDigestOf<CryptoPP::StringSource>(data);
    return upperCase ? hex : Lowered(hex);
}

std::string FileMd5Hex(const std::string& path)
{
    std::ifstream file(path, std::ios::in | std::ios::binary);
    if (!file.is_open())
        return Md5Hex(std::string(), false);
    std::string hex = HexDigestOf<CryptoPP::FileSource>(static_cast<std::istream&>(file));
    // A file that opens but cannot be read counts as empty content, as one that cannot be opened does.
    return hex.empty() ? Md5Hex(std::string(), false) : Lowered(hex);
}
