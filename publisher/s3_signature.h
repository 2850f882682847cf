// AWS Signature Version 4 for the S3 API, on Crypto++: the Authorization header of one request.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct CS3Credentials {
    std::string AccessKeyId;
    std::string SecretAccessKey;
    std::string SessionToken; // empty for long-term keys
};

using CNameValues = std::vector<std::pair<std::string, std::string>>;

// A request as it is signed and sent: the path and query unencoded (S3EncodedPath and S3QueryString make the
// text that goes on the wire, the same that is signed), the headers by name as they are sent.
struct CS3SignedRequest {
    std::string Method;
    std::string Path;    // "/bucket/key" (path-style) or "/key"
    CNameValues Query;   // {"uploads", ""}, {"partNumber", "3"}, ...
    CNameValues Headers; // must hold host, x-amz-date and x-amz-content-sha256
};

// RFC 3986 percent-encoding as S3 signs it: unreserved characters as they are, every other byte %XX in upper
// case; a slash stays in a path and is encoded in a query value.
std::string S3Encode(const std::string& text, bool keepSlash);
std::string S3EncodedPath(const std::string& path);
// The query sorted by name and value and encoded: "a=1&b=&c=x%2Fy".
std::string S3QueryString(const CNameValues& query);

// Lowercase hexadecimal SHA-256 of the bytes.
std::string Sha256Hex(const std::string& bytes);

// "AWS4-HMAC-SHA256 Credential=<key id>/<date>/<region>/s3/aws4_request,SignedHeaders=...,Signature=..." for
// the request at amzDate ("20130524T000000Z"), signing every header it has.
std::string S3Authorization(const CS3SignedRequest& request, const CS3Credentials& credentials,
                            const std::string& region, const std::string& amzDate);
