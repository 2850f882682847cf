// What a web server serves, read the way update-publish check needs it: the answer into memory, every other
// file only as its digest. Nothing is written to disk.
#pragma once

#include <cstdint>
#include <string>

// How the answer is asked for: as the updater asks (gzip accepted, decoded), or plainly, as a client that
// accepts no encoding gets it.
enum class EAnswerEncoding { AsTheUpdater, Plain };

// Fetches the check answer as the updater does (no redirect followed, 15-second limits, at most the updater's
// answer limit, decoded). False with the reason in plain words: an unknown host, a refused connection, a
// time-out, an untrusted certificate, an answer over the limit, or an HTTP status other than 200.
bool FetchServedAnswer(const std::string& url, EAnswerEncoding encoding, std::string* answer, std::string* error);

// The MD5 and byte count of the file served at url, streamed in blocks whatever its size; redirects are
// followed, though never from https to http, as the updater's downloads do. False with the reason as above.
bool FetchServedDigest(const std::string& url, std::string* md5, uint64_t* size, std::string* error);
