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

// Fetches the check address into response (decoded), through the proxy the system's settings choose; false for any transfer error (refused, time-out, an answer past
// MaxCheckAnswerBytes, ...).
bool FetchCheckAnswer(const std::string& url, std::string* response);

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
