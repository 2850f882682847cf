// The S3 API's XML: the answers update-publish reads (listings, errors, multipart uploads) and the two bodies it
// sends, through tinyxml2.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CStoredObject {
    std::string Key;
    uint64_t Size = 0;
    std::string ETag;         // without quotes
    int64_t LastModified = 0; // seconds since 1970
};

struct CPendingUpload { // a multipart upload begun and neither completed nor aborted
    std::string Key;
    std::string UploadId;
};

struct CStoredPart {
    int Number = 0;
    std::string ETag; // without quotes
    uint64_t Size = 0;
};

// The <Error> answer's Code ("" when the body is not one), and its Message and Region.
std::string ReadS3ErrorCode(const std::string& body);
void ReadS3Error(const std::string& body, std::string* code, std::string* message, std::string* region);

// One page of ListObjectsV2; next gets the continuation token, empty on the last page. False when the body is
// not such a page.
bool ReadObjectPage(const std::string& body, std::vector<CStoredObject>* objects, std::string* next);
bool ReadUploadId(const std::string& body, std::string* uploadId);
// One page of ListMultipartUploads; the two markers empty on the last page.
bool ReadPendingUploads(const std::string& body, std::vector<CPendingUpload>* uploads, std::string* nextKey,
                        std::string* nextUploadId);
// One page of ListParts; next empty on the last page.
bool ReadPartPage(const std::string& body, std::vector<CStoredPart>* parts, std::string* next);

std::string CompleteUploadText(const std::vector<CStoredPart>& parts);
// DeleteObjects in quiet mode: only failures are answered.
std::string DeleteObjectsText(const std::vector<std::string>& keys);
// The keys a DeleteObjects answer says could not be deleted, with the store's code.
std::vector<std::string> ReadDeleteFailures(const std::string& body);
