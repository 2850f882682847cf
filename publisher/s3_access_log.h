// Amazon S3's server access log as update-publish report reads it: the request a bucket logs, for the reports an
// updater whose site lies in the bucket sends there.
#pragma once

#include <string>

#include "publisher/access_log.h"

// Reads one server access line; false when it is not in that form up to its HTTP status. The fields, space apart:
// bucket owner, bucket, [time], remote IP, requester, request ID, operation, key, "Request-URI", HTTP status, then
// more (error code, bytes sent, ..., "referrer", "user agent", and whatever fields later logs add at the end).
// The Request-URI is the request line as sent: in a path-style request its path starts with the bucket.
bool ReadS3AccessEntry(const std::string& line, CAccessEntry* entry);
