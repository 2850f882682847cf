// The update check: one request to the server's check endpoint, run on its own worker thread.
#pragma once

#include <cstddef>
#include <string>

#include "check/file_list_budget.h"

class CWinUpdate;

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
