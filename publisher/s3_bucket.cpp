// The S3 API's operations on a bucket, as update-publish upload uses them.
#include "publisher/s3_bucket.h"

// md5.h puts MD5 in CryptoPP::Weak and wants this macro defined before it is included, so the line
// must stay above the includes.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>

namespace {

// The default body of Send, for requests that carry nothing. It lives at namespace scope so that
// the reference parameter has a lasting object to bind to.
const CS3Body NoBody{};

// Reorders the session's arguments so that headers and body come last and can be left out, which
// the listings and reads below rely on.
bool Send(CS3Session& session, const std::string& method, const std::string& key, const CNameValues& query,
          CS3Reply* reply, std::string* error, const CNameValues& headers = {}, const CS3Body& body = NoBody)
{
    return session.Send(method, key, query, headers, body, reply, error);
}

} // namespace

// Encodes the 16 raw digest bytes, not their hex form, which gives 24 characters ending in "==".
// The false argument keeps line breaks out, since the text becomes a header value. Each Crypto++
// filter owns the one passed to it, so the unnamed chain frees itself.
std::string Md5Base64(const std::string& bytes)
{
    std::string digest(CryptoPP::Weak::MD5::DIGESTSIZE, '\0'), text;
    CryptoPP::Weak::MD5().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(&digest[0]),
                                          reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
    CryptoPP::StringSource(digest, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    return text;
}

// Clears objects once and lets ReadObjectPage append page after page. On failure the pages already
// read stay in objects, so use the list only after true.
bool ListStoredObjects(CS3Session& session, const std::string& prefix, std::vector<CStoredObject>* objects,
                       std::string* error)
{
    objects->clear();
    std::string next;
    do {
        CNameValues query{{"list-type", "2"}, {"prefix", prefix}};
        // The first request has no token; each later one passes back the token from the page
        // before. ReadObjectPage empties next on the last page, which ends the loop.
        if (!next.empty())
            query.emplace_back("continuation-token", next);
        CS3Reply reply;
        if (!Send(session, "GET", "", query, &reply, error))
            return false;
        if (!ReadObjectPage(reply.Body, objects, &next)) {
            *error = "the object store's listing of " + session.Location().Bucket + " could not be read";
            return false;
        }
    } while (!next.empty());
    return true;
}

// Leaves body untouched when the request fails.
bool GetStoredObject(CS3Session& session, const std::string& key, std::string* body, std::string* error)
{
    CS3Reply reply;
    if (!Send(session, "GET", key, {}, &reply, error))
        return false;
    *body = std::move(reply.Body);
    return true;
}

bool PutStoredObject(CS3Session& session, const std::string& key, const CS3Body& body, const CNameValues& headers,
                     std::string* error)
{
    CS3Reply reply;
    return Send(session, "PUT", key, {}, &reply, error, headers, body);
}

// Stops at the first batch that fails, and what earlier batches deleted stays deleted. With no
// keys it sends nothing and returns true.
bool DeleteStoredObjects(CS3Session& session, const std::vector<std::string>& keys, std::string* error)
{
    // S3 takes at most 1000 keys in one delete request. 2500 keys go as 0 to 999, 1000 to 1999 and
    // 2000 to 2499, with std::min cutting the last batch short.
    for (size_t first = 0; first < keys.size(); first += 1000) {
        const std::vector<std::string> batch(keys.begin() + static_cast<std::ptrdiff_t>(first),
                                             keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), first + 1000)));
        const std::string text = DeleteObjectsText(batch);
        CS3Body body;
        // The body points to text and does not copy it, so text has to outlive the Send below. The
        // hash must be of the same bytes.
        body.Text = &text;
        body.Sha256 = Sha256Hex(text);
        CS3Reply reply;
        if (!Send(session, "POST", "", {{"delete", ""}}, &reply, error,
                  {{"Content-MD5", Md5Base64(text)}, {"Content-Type", "application/xml"}}, body))
            return false;
        // A request that succeeds as a whole can still leave single keys undeleted, and the
        // reply's body names them.
        const std::vector<std::string> kept = ReadDeleteFailures(reply.Body);
        if (!kept.empty()) {
            *error = "the object store did not delete " + std::to_string(kept.size()) + " object(s), " + kept[0] +
                     " among them";
            return false;
        }
    }
    return true;
}

bool ListPendingUploads(CS3Session& session, const std::string& prefix, std::vector<CPendingUpload>* uploads,
                        std::string* error)
{
    uploads->clear();
    std::string nextKey, nextUploadId;
    do {
        CNameValues query{{"uploads", ""}, {"prefix", prefix}};
        // One key can have several unfinished uploads, so a page may end in the middle of a key.
        // Both markers are needed to go on from exactly that upload.
        if (!nextKey.empty()) {
            query.emplace_back("key-marker", nextKey);
            query.emplace_back("upload-id-marker", nextUploadId);
        }
        CS3Reply reply;
        if (!Send(session, "GET", "", query, &reply, error))
            return false;
        if (!ReadPendingUploads(reply.Body, uploads, &nextKey, &nextUploadId)) {
            *error = "the object store's list of unfinished uploads could not be read";
            return false;
        }
    } while (!nextKey.empty());
    return true;
}

// The object's own headers go in here, because PutPart and CompleteUpload take none from the
// caller. The uploadId it returns is what the later calls use, together with the same key.
bool BeginUpload(CS3Session& session, const std::string& key, const CNameValues& headers, std::string* uploadId,
                 std::string* error)
{
    CS3Reply reply;
    if (!Send(session, "POST", key, {{"uploads", ""}}, &reply, error, headers))
        return false;
    if (!ReadUploadId(reply.Body, uploadId)) {
        *error = "the object store began an upload of " + key + " without naming it";
        return false;
    }
    return true;
}

// Pages like ListStoredObjects, but the marker is the last part number seen, kept as text just as
// the store wrote it.
bool ListUploadedParts(CS3Session& session, const CPendingUpload& upload, std::vector<CStoredPart>* parts,
                       std::string* error)
{
    parts->clear();
    std::string next;
    do {
        CNameValues query{{"uploadId", upload.UploadId}};
        if (!next.empty())
            query.emplace_back("part-number-marker", next);
        CS3Reply reply;
        if (!Send(session, "GET", upload.Key, query, &reply, error))
            return false;
        if (!ReadPartPage(reply.Body, parts, &next)) {
            *error = "the object store's list of the parts of " + upload.Key + " could not be read";
            return false;
        }
    } while (!next.empty());
    return true;
}

// The caller keeps number and etag as a CStoredPart, since CompleteUpload has to name both for
// each part.
bool PutPart(CS3Session& session, const CPendingUpload& upload, int number, const CS3Body& body, std::string* etag,
             std::string* error)
{
    CS3Reply reply;
    if (!Send(session, "PUT", upload.Key, {{"partNumber", std::to_string(number)}, {"uploadId", upload.UploadId}},
              &reply, error, {}, body))
        return false;
    *etag = reply.ETag;
    return true;
}

// Joins the parts listed into the object. The list is sent in the order given, and S3 wants
// ascending part numbers.
bool CompleteUpload(CS3Session& session, const CPendingUpload& upload, const std::vector<CStoredPart>& parts,
                    std::string* error)
{
    const std::string text = CompleteUploadText(parts);
    CS3Body body;
    body.Text = &text;
    body.Sha256 = Sha256Hex(text);
    CS3Reply reply;
    return Send(session, "POST", upload.Key, {{"uploadId", upload.UploadId}}, &reply, error,
                {{"Content-Type", "application/xml"}}, body);
}

// The uploadId in the query makes this end the upload; a DELETE on the key without it would remove
// the stored object instead.
bool AbortUpload(CS3Session& session, const CPendingUpload& upload, std::string* error)
{
    CS3Reply reply;
    return Send(session, "DELETE", upload.Key, {{"uploadId", upload.UploadId}}, &reply, error);
}
