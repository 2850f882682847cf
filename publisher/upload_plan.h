// What `update-publish upload` puts into a bucket and in which order: a content site's objects, then its
// numbered lists, then each line's answer, each under the key its path below the site's top gives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "publisher/s3_session.h"

// In upload order: every object before any list names it, every answer after the lists it points to.
enum class EUploadKind { Object, NumberedList, Answer };

struct CUploadItem {
    std::string SitePath; // "/" between folders, below the site's top
    std::string Key;      // the prefix, then SitePath
    uint64_t Size = 0;
    EUploadKind Kind = EUploadKind::Object;
    std::string Sha256; // an object's name, a list's digest: signed with its upload
    std::string Md5;    // a list's, to compare with the stored ETag; objects are known by their name
};

struct CUploadPlan {
    std::vector<CUploadItem> Items; // sorted by kind, then by key
    std::string ObjectFolder;       // below the site's top: "files/objects"
    std::string ObjectKeys;         // the key folder the objects go to: "game/files/objects"
};

// Whether a site path is a list's gzip copy ("....gz").
bool IsGzipPath(const std::string& path);

// What list a path below the site's top (or a key below the prefix) is, its .gz alike: a line's answer,
// "get/update/[<line>/]patch", or a numbered list, "get/update/[<line>/]releases/<n>".
enum class EListPath { None, Answer, NumberedList };
EListPath ClassifyListPath(const std::string& path);

// The prefix as keys start with it: "" or "game/" ("s3://bucket/game" and "s3://bucket/game/" alike).
std::string KeyPrefix(const std::string& prefix);

// Reads the site folder (a publish's output, link or folder). A plain site is refused: its files and patches
// change bytes under one address, which no cache in front of a bucket may be trusted with. Lists and answers go
// below the prefix by their path in the site. Objects go where the lists' addresses find them: when those
// address the bucket itself (below the endpoint, /bucket/key, or on the bucket's own host), at the key they
// name, which must lie below the prefix; otherwise (a CDN whose origin is the prefix) below the prefix by their
// path in the site. False with the reason.
bool PlanUpload(const std::string& site, const std::string& prefix, const CS3Location& location, CUploadPlan* plan,
                std::string* error);

// Content-Type and Cache-Control: objects are named by their content and kept a year; lists and answers may
// change under their address and are kept answerMaxAge seconds.
CNameValues UploadHeaders(const CUploadItem& item, int answerMaxAge);

// The objects an answer or numbered list names (its files and their patches), SHA-256 to size. False when the
// text is not one, or a record in it lacks its SHA-256 or size (a content site writes both on every record).
bool ReadNamedObjects(const std::string& answer, std::map<std::string, uint64_t>* named);
// An object's key: the objects' key folder, the first two digits and the digest.
std::string ObjectKey(const std::string& objectKeys, const std::string& sha256);
// The key an address names when it addresses the bucket at its location; empty for any other address.
std::string BucketKeyOfUrl(const std::string& url, const CS3Location& location);
