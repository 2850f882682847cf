// AWS Signature Version 4 for the S3 API: canonical request, string to sign, the day's signing key.
#include "publisher/s3_signature.h"

#include <algorithm>

#include <cryptopp/hmac.h>
#include <cryptopp/sha.h>

namespace {

using CDigest = std::string; // raw bytes

// Signature Version 4 wants digests in lowercase, whereas S3Encode's percent escapes must be
// uppercase; the two tables cannot be shared.
const char* const HexDigits = "0123456789abcdef";

std::string Hex(const CDigest& bytes)
{
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Read as unsigned, since a negative char would index outside HexDigits. Byte 0xAF gives "af".
    for (unsigned char c : bytes) {
        hex += HexDigits[c >> 4];
        hex += HexDigits[c & 15];
    }
    return hex;
}

// Returns the 32 raw bytes and not hex, because S3Authorization uses each result as the key of the
// next call.
CDigest Hmac(const CDigest& key, const std::string& message)
{
    CryptoPP::HMAC<CryptoPP::SHA256> mac(reinterpret_cast<const CryptoPP::byte*>(key.data()), key.size());
    CDigest out(CryptoPP::SHA256::DIGESTSIZE, '\0');
    mac.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&out[0]),
                        reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size());
    return out;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Leading and trailing blanks go, inner runs of blanks become one space.
std::string TrimmedValue(const std::string& value)
{
    std::string out;
    bool blank = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            // A blank is only remembered here and written before the next visible character, so
            // leading and trailing ones never reach the output: "  a \t b " becomes "a b".
            blank = !out.empty();
            continue;
        }
        if (blank)
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

} // namespace

// Works byte by byte, so é in UTF-8 becomes %C3%A9. Input must not be encoded yet: the percent
// sign is escaped too, and %20 would turn into %2520.
std::string S3Encode(const std::string& text, bool keepSlash)
{
    std::string out;
    for (unsigned char c : text) {
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        }
    }
    return out;
}

std::string S3EncodedPath(const std::string& path)
{
    return S3Encode(path.empty() ? "/" : path, true);
}

std::string S3QueryString(const CNameValues& query)
{
    std::vector<std::pair<std::string, std::string>> encoded;
    for (const auto& [name, value] : query)
        encoded.emplace_back(S3Encode(name, false), S3Encode(value, false));
    // Sorted after encoding because the order can differ: raw "a-" comes before "a/", but "a%2F"
    // comes before "a-".
    std::sort(encoded.begin(), encoded.end());
    std::string text;
    // A name with an empty value keeps its equals sign, as in "uploads=".
    for (const auto& [name, value] : encoded)
        text += (text.empty() ? "" : "&") + name + "=" + value;
    return text;
}

std::string Sha256Hex(const std::string& bytes)
{
    CDigest out(CryptoPP::SHA256::DIGESTSIZE, '\0');
    CryptoPP::SHA256().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&out[0]),
                                       reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    return Hex(out);
}

// Builds the canonical request, hashes it into the string to sign, and signs that with a key
// derived for the day, region and service.
std::string S3Authorization(const CS3SignedRequest& request, const CS3Credentials& credentials,
                            const std::string& region, const std::string& amzDate)
{
    std::vector<std::pair<std::string, std::string>> headers;
    std::string payloadHash;
    for (const auto& [name, value] : request.Headers) {
        headers.emplace_back(Lower(name), TrimmedValue(value));
        // Without this header the hash line of the canonical request would stay empty.
        if (headers.back().first == "x-amz-content-sha256")
            payloadHash = headers.back().second;
    }
    // The canonical form needs the lowered names in order, and SignedHeaders must list them in
    // that same order.
    std::sort(headers.begin(), headers.end());
    std::string canonicalHeaders, signedHeaders;
    for (const auto& [name, value] : headers) {
        canonicalHeaders += name + ":" + value + "\n";
        signedHeaders += (signedHeaders.empty() ? "" : ";") + name;
    }
    // Each canonical header already ends its line, so the extra line break after them makes the
    // blank line the format requires.
    const std::string canonicalRequest = request.Method + "\n" + S3EncodedPath(request.Path) + "\n" +
                                         S3QueryString(request.Query) + "\n" + canonicalHeaders + "\n" +
                                         signedHeaders + "\n" + payloadHash;
    const std::string day = amzDate.substr(0, 8);
    const std::string scope = day + "/" + region + "/s3/aws4_request";
    const std::string toSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Sha256Hex(canonicalRequest);
    // Nested from the inside out: day, region, service, then the closing literal. The values must
    // match those in scope.
    const CDigest key = Hmac(Hmac(Hmac(Hmac("AWS4" + credentials.SecretAccessKey, day), region), "s3"), "aws4_request");
    return "AWS4-HMAC-SHA256 Credential=" + credentials.AccessKeyId + "/" + scope + ",SignedHeaders=" + signedHeaders +
           ",Signature=" + Hex(Hmac(key, toSign));
}
