// The S3 operations the upload uses, each over one session: listings, objects put, read and deleted, and
// multipart uploads begun, listed, continued, completed and aborted.
#pragma once

#include <string>
#include <vector>

#include "publisher/s3_response.h"
#include "publisher/s3_session.h"

// Every object whose key starts with prefix, page by page.
bool ListStoredObjects(CS3Session& session, const std::string& prefix, std::vector<CStoredObject>* objects,
                       std::string* error);
// One object whole; false when it cannot be read (a missing one among them).
bool GetStoredObject(CS3Session& session, const std::string& key, std::string* body, std::string* error);
bool PutStoredObject(CS3Session& session, const std::string& key, const CS3Body& body, const CNameValues& headers,
                     std::string* error);
// Deletes the keys, a thousand to a request; false with the keys the store kept.
bool DeleteStoredObjects(CS3Session& session, const std::vector<std::string>& keys, std::string* error);

bool ListPendingUploads(CS3Session& session, const std::string& prefix, std::vector<CPendingUpload>* uploads,
                        std::string* error);
bool BeginUpload(CS3Session& session, const std::string& key, const CNameValues& headers, std::string* uploadId,
                 std::string* error);
bool ListUploadedParts(CS3Session& session, const CPendingUpload& upload, std::vector<CStoredPart>* parts,
                       std::string* error);
// Sends part number of the upload; etag gets the store's ETag for it.
bool PutPart(CS3Session& session, const CPendingUpload& upload, int number, const CS3Body& body, std::string* etag,
             std::string* error);
bool CompleteUpload(CS3Session& session, const CPendingUpload& upload, const std::vector<CStoredPart>& parts,
                    std::string* error);
bool AbortUpload(CS3Session& session, const CPendingUpload& upload, std::string* error);

// Base64 of the MD5 of the bytes, for Content-MD5.
std::string Md5Base64(const std::string& bytes);
