// The update check: one request to the server's check endpoint, run on its own worker thread.
#pragma once

#include <cstddef>
#include <string>

class CWinUpdate;

// The most of a check answer the updater keeps; a longer or endless answer ends as a failed connection. The
// publisher can hold a release against the same figure, so that what it writes is always read whole.
//
// Budget: 500,000 files at a generous 256 bytes per record is 122 MiB, rounded up to a power of two (see
// AppendResponseBody). A usual record (32-digit digest, http URL, name, a path of a few folders) is 150 to 230
// bytes; 256 leaves room for deep and percent-encoded Chinese names. At its peak the check holds about 4 times
// a file list's text: the text or the list taken from it, the parsed document (1.6 times the text), and the
// JSON writer's buffer or the download list (1.5 times each); bench/answer_bench measures 455 MiB for 500,000
// files. A full answer thus peaks near 530 MiB, a quarter of the 32-bit program's 2 GiB of user address space,
// and its largest block, the writer's buffer, stays under 200 MiB, which that space still has in one piece
// between the DLLs. These figures hold for file lists: a text of nothing but one-digit numbers parses to 8 times
// its size (17 during the parse), so at this cap only a bound on the values one parsed document may hold keeps
// every answer inside the address space.
constexpr size_t MaxCheckAnswerBytes = size_t{128} << 20;

// The body of the check thread: fetches the check endpoint, tests the answer's envelope and hands its file
// list to CWinUpdate::EvaluateManifest; every outcome reaches the window as one final status message.
void UpdateCheckThread(CWinUpdate* app);

// The check's outcome for one answer (fetched false: the transfer failed), as exactly one final message:
// connection failed, data invalid, or the evaluation's result. The answer is taken by value so that a caller
// can move it in: it is released once parsed, and the parsed envelope once its file list has been taken, so
// that neither is held while the evaluation runs.
void ReportCheckAnswer(CWinUpdate* app, bool fetched, std::string response);

// libcurl's write callback: appends the bytes to the std::string at response. A null pointer, or an answer
// that would grow past MaxCheckAnswerBytes, fails the transfer.
size_t AppendResponseBody(char* data, size_t size, size_t count, void* response);
