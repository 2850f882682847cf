// The update check: one request to the server's check endpoint and the test of the answer's envelope.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "check/file_list_budget.h"
#include "notify/status_codes.h"

// The encodings the check offers the server (libcurl's Accept-Encoding): "" is every one this libcurl decodes,
// gzip and deflate through zlib on both systems. An answer for 500,000 files (112 MB) gzips to 18 MB, which
// arrives within the check's 15 seconds from 10 Mbit/s on; plain, it would need 60.
constexpr const char* CheckAnswerEncodings = "";

// What a check request sends beside its address, and what the answer said of itself: the validators of a kept
// answer make the request conditional (see kept_answer_fetch.h), and the answer's own are kept for the next one.
struct CCheckExchange {
    std::string IfNoneMatch;     // sent as If-None-Match when not empty
    std::string IfModifiedSince; // sent as If-Modified-Since when not empty
    long Status = 0;             // the final HTTP status, 0 when none arrived
    std::string ETag;            // the final answer's validators, as the server wrote them
    std::string LastModified;
    int64_t BytesDownloaded = 0; // headers and body as they came over the network, before any decoding
};

// Fetches the check address into response (decoded), through the proxy the system's settings choose; false for
// any transfer error (refused, time-out, an answer past MaxCheckAnswerBytes, ...). A 304 is no transfer error:
// its empty body is the caller's to read (exchange->Status).
bool FetchCheckAnswer(const std::string& url, std::string* response, CCheckExchange* exchange = nullptr);

// A file list as an answer carried it, with the answer's release number (0 when it gives none).
struct CCheckedList {
    std::string FileList;
    int32_t Release = 0;
    bool Staged = false; // the list is a staged release's, taken in place of the answer's
};

// The verdict on one answer (fetched false: the transfer failed): STATUS_CHECK_RESULT with the envelope's file
// list and release when the envelope reports success (and, for a build with a public key, carries a list that
// key signed and that has not expired: see signed_list.h), otherwise the check's final status,
// STATUS_CONNECT_FAILED or STATUS_DATA_INVALID. Whether the release may be taken is decided after (see
// release_choice.h). The answer is taken by value so that a caller can move it in: it is released once parsed,
// and the parsed envelope once its file list has been taken, so that neither is held while the list is evaluated.
uintptr_t ReadCheckAnswer(bool fetched, std::string response, const std::string& publicKeyHex, CCheckedList* list);

// libcurl's write callback: appends the bytes to the std::string at response. A null pointer, or an answer
// that would grow past MaxCheckAnswerBytes, fails the transfer.
size_t AppendResponseBody(char* data, size_t size, size_t count, void* response);
