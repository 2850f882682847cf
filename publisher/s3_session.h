// One connection to an S3-compatible object store: signed requests over libcurl, retried the way the stores ask
// (backoff on 5xx, SlowDown and dropped connections), failures told in words a release engineer acts on.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/curl_handle.h"
#include "publisher/s3_signature.h"

// Where a bucket is: its endpoint ("https://s3.eu-west-1.amazonaws.com", no trailing slash), its region, and
// whether its keys are addressed below the endpoint's path (/bucket/key) or on a host of the bucket's own.
struct CS3Location {
    std::string Endpoint;
    std::string Region;
    std::string Bucket;
    bool PathStyle = true;
};

// What a request sends: nothing, a text, or a byte range of a file (opened again by each try). Sha256 is the
// payload's lowercase hex digest when known (signed with the request, so a store refuses bytes that differ),
// empty for an unsigned payload.
struct CS3Body {
    const std::string* Text = nullptr;
    std::string File;
    uint64_t Offset = 0;
    uint64_t Length = 0;
    std::string Sha256;
};

struct CS3Reply {
    long Status = 0;
    std::string Body;
    std::string ETag; // without its quotes
};

// How long a request may wait before its next try; tests shorten it.
struct CS3RetryPolicy {
    int Tries = 6;
    unsigned FirstWaitMs = 250;
    unsigned LongestWaitMs = 8000;
};

class CS3Session {
public:
    CS3Session(const CS3Location& location, const CS3Credentials& credentials, std::atomic<uint64_t>* requests,
               CS3RetryPolicy retry = {});

    // One request for key (empty: the bucket itself), retried while the store or the network asks for it. True
    // for a 2xx answer, the reply filled; false with the reason (the store's code and message, in words for the
    // common ones: a refused key, a missing bucket, another region, a clock off).
    bool Send(const std::string& method, const std::string& key, const CNameValues& query, const CNameValues& headers,
              const CS3Body& body, CS3Reply* reply, std::string* error);

    const CS3Location& Location() const { return Where; }

private:
    enum class EOutcome { Done, Retry, Failed };
    EOutcome SendOnce(const std::string& method, const std::string& key, const CNameValues& query,
                      const CNameValues& headers, const CS3Body& body, CS3Reply* reply, std::string* error);

    CS3Location Where;
    CS3Credentials Keys;
    std::atomic<uint64_t>* Requests;
    CS3RetryPolicy Retry;
    std::string Host; // the Host header: the endpoint's, or bucket.endpoint's
    std::string BaseUrl;
    CCurlHandle Curl;
};

// Turns a store's error answer into a sentence ("the bucket x does not exist", ...).
std::string S3Failure(const CS3Location& location, const std::string& method, const std::string& key,
                      const CS3Reply& reply);
