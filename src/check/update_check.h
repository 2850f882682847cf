// The update check: one request to the server's check endpoint, run on its own worker thread.
#pragma once

#include <cstddef>
#include <string>

class CWinUpdate;

// The body of the check thread: fetches the check endpoint, tests the answer's envelope and hands its file
// list to CWinUpdate::EvaluateManifest; every outcome reaches the window as one final status message.
void UpdateCheckThread(CWinUpdate* app);

// The check's outcome for one answer (fetched false: the transfer failed), as exactly one final message:
// connection failed, data invalid, or the evaluation's result.
void ReportCheckAnswer(CWinUpdate* app, bool fetched, const std::string& response);

// libcurl's write callback: appends the bytes to the std::string at response. A null pointer, or an answer
// that would grow past 16 MiB, fails the transfer.
size_t AppendResponseBody(char* data, size_t size, size_t count, void* response);
