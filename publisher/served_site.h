// What a web server serves, read the way update-publish check needs it: the answer into memory, every other
// file only as its digest. Nothing is written to disk.
#pragma once

#include <string>

// Fetches the check answer as the updater does (no redirect followed, 15-second limits, at most the updater's
// answer limit). False with the reason in plain words: an unknown host, a refused connection, a time-out, an
// untrusted certificate, an answer over the limit, or an HTTP status other than 200.
bool FetchServedAnswer(const std::string& url, std::string* answer, std::string* error);

// The MD5 of the file served at url, streamed in blocks whatever its size; redirects are followed, though never
// from https to http, as the updater's downloads do. False with the reason as above.
bool FetchServedDigest(const std::string& url, std::string* md5, std::string* error);
