// Reads and writes the S3 API's XML bodies with tinyxml2.
#include "publisher/s3_response.h"

#include <tinyxml2.h>

#include "check/list_expiry.h"

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// Null when the body did not parse, is empty, or has another root, such as an Error document where
// a listing was expected. This one check lets the readers below skip the result of Parse.
const XMLElement* Root(const XMLDocument& document, const char* name)
{
    const XMLElement* root = document.RootElement();
    return root && std::string(root->Name()) == name ? root : nullptr;
}

// Accepts a null parent, so the result of Root can be passed straight in. A missing child and an
// empty one both give "".
std::string Text(const XMLElement* parent, const char* name)
{
    const XMLElement* child = parent ? parent->FirstChildElement(name) : nullptr;
    const char* text = child ? child->GetText() : nullptr;
    return text ? text : "";
}

// Gives 0 for empty text, for anything but digits, and for numbers too large.
uint64_t Number(const XMLElement* parent, const char* name)
{
    const std::string text = Text(parent, name);
    uint64_t value = 0;
    for (char c : text) {
        // Checked before multiplying: a value up to UINT64_MAX / 10 - 9 still fits after times ten
        // plus nine. The bound refuses a few numbers just below the maximum too.
        if (c < '0' || c > '9' || value > UINT64_MAX / 10 - 9)
            return 0;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value;
}

// The store writes ETags in quotes; stored bare, they compare directly, and CompleteUploadText
// puts the quotes back. A lone quote is left as it is.
std::string Unquoted(std::string etag)
{
    if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"')
        etag = etag.substr(1, etag.size() - 2);
    return etag;
}

// "2026-12-18T10:40:30.000Z": the fraction goes before reading.
int64_t ReadStoreTime(std::string text)
{
    // The example becomes "2026-12-18T10:40:30Z". Text without a fraction passes unchanged, and a
    // time that cannot be read gives 0.
    const auto dot = text.find('.');
    if (dot != std::string::npos && !text.empty() && text.back() == 'Z')
        text = text.substr(0, dot) + "Z";
    int64_t seconds = 0;
    return ReadUtcText(text, &seconds) ? seconds : 0;
}

// A reply without the element counts as the last page.
bool Truncated(const XMLElement* root)
{
    return Text(root, "IsTruncated") == "true";
}

// Works character by character, so the "&" of an entity just written is not escaped again: "a&b<c"
// becomes "a&amp;b&lt;c".
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

std::string ReadS3ErrorCode(const std::string& body)
{
    std::string code, message, region;
    ReadS3Error(body, &code, &message, &region);
    return code;
}

// Sets all three outputs in any case, to "" where the body is not an Error document or lacks the
// element.
void ReadS3Error(const std::string& body, std::string* code, std::string* message, std::string* region)
{
    XMLDocument document;
    document.Parse(body.data(), body.size());
    const XMLElement* error = Root(document, "Error");
    *code = Text(error, "Code");
    *message = Text(error, "Message");
    *region = Text(error, "Region");
}

// Appends to objects, so the caller clears it before the first page.
bool ReadObjectPage(const std::string& body, std::vector<CStoredObject>* objects, std::string* next)
{
    XMLDocument document;
    document.Parse(body.data(), body.size());
    const XMLElement* root = Root(document, "ListBucketResult");
    if (!root)
        return false;
    for (const XMLElement* item = root->FirstChildElement("Contents"); item;
         item = item->NextSiblingElement("Contents"))
        objects->push_back({Text(item, "Key"), Number(item, "Size"), Unquoted(Text(item, "ETag")),
                            ReadStoreTime(Text(item, "LastModified"))});
    *next = Truncated(root) ? Text(root, "NextContinuationToken") : "";
    // A page that says more follows but gives no token is a failure; otherwise the caller would
    // see an empty next and take a partial listing for the whole.
    return !Truncated(root) || !next->empty();
}

bool ReadUploadId(const std::string& body, std::string* uploadId)
{
    XMLDocument document;
    document.Parse(body.data(), body.size());
    *uploadId = Text(Root(document, "InitiateMultipartUploadResult"), "UploadId");
    return !uploadId->empty();
}

// Only a missing key marker fails a truncated page, since ListPendingUploads decides by nextKey
// whether to go on.
bool ReadPendingUploads(const std::string& body, std::vector<CPendingUpload>* uploads, std::string* nextKey,
                        std::string* nextUploadId)
{
    XMLDocument document;
    document.Parse(body.data(), body.size());
    const XMLElement* root = Root(document, "ListMultipartUploadsResult");
    if (!root)
        return false;
    for (const XMLElement* item = root->FirstChildElement("Upload"); item; item = item->NextSiblingElement("Upload"))
        uploads->push_back({Text(item, "Key"), Text(item, "UploadId")});
    *nextKey = Truncated(root) ? Text(root, "NextKeyMarker") : "";
    *nextUploadId = Truncated(root) ? Text(root, "NextUploadIdMarker") : "";
    return !Truncated(root) || !nextKey->empty();
}

// Part numbers and sizes go through Number, so one that cannot be read arrives as 0.
bool ReadPartPage(const std::string& body, std::vector<CStoredPart>* parts, std::string* next)
{
    XMLDocument document;
    document.Parse(body.data(), body.size());
    const XMLElement* root = Root(document, "ListPartsResult");
    if (!root)
        return false;
    for (const XMLElement* item = root->FirstChildElement("Part"); item; item = item->NextSiblingElement("Part"))
        parts->push_back({static_cast<int>(Number(item, "PartNumber")), Unquoted(Text(item, "ETag")),
                          Number(item, "Size")});
    *next = Truncated(root) ? Text(root, "NextPartNumberMarker") : "";
    return !Truncated(root) || !next->empty();
}

// Expects bare ETags, as ReadPartPage gives them, and adds the quotes itself. Part 1 with ETag abc
// becomes <Part><PartNumber>1</PartNumber><ETag>"abc"</ETag></Part>.
std::string CompleteUploadText(const std::vector<CStoredPart>& parts)
{
    std::string text = "<CompleteMultipartUpload>";
    for (const CStoredPart& part : parts)
        text += "<Part><PartNumber>" + std::to_string(part.Number) + "</PartNumber><ETag>\"" + Escaped(part.ETag) +
                "\"</ETag></Part>";
    return text + "</CompleteMultipartUpload>";
}

// Quiet makes the store report only the keys it could not delete, which is the part
// ReadDeleteFailures looks for. Keys are escaped because they may hold "&" or "<".
std::string DeleteObjectsText(const std::vector<std::string>& keys)
{
    std::string text = "<Delete><Quiet>true</Quiet>";
    for (const std::string& key : keys)
        text += "<Object><Key>" + Escaped(key) + "</Key></Object>";
    return text + "</Delete>";
}

std::vector<std::string> ReadDeleteFailures(const std::string& body)
{
    XMLDocument document;
    document.Parse(body.data(), body.size());
    std::vector<std::string> failures;
    const XMLElement* root = Root(document, "DeleteResult");
    for (const XMLElement* item = root ? root->FirstChildElement("Error") : nullptr; item;
         item = item->NextSiblingElement("Error"))
        failures.push_back(Text(item, "Key") + " (" + Text(item, "Code") + ")");
    return failures;
}
