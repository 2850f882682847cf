// The bodies of the window's two worker threads; each receives the application object.
#pragma once

#include <string>

class CKeptAnswerFetch;
class CWinUpdate;

// The check thread: fetches the check endpoint through the line's kept answer and reports the answer
// (ReportCheckAnswer).
void UpdateCheckThread(CWinUpdate* app);

// The check's outcome for one answer (fetched false: the transfer failed), as exactly one final message:
// connection failed, data invalid, or the result of the file list's evaluation. The fetch that brought the answer,
// when given, keeps it once it was accepted. The files only a release line the install left had go with the files
// that left the release (see check/line_switch.h).
void ReportCheckAnswer(CWinUpdate* app, bool fetched, std::string response, CKeptAnswerFetch* fetch = nullptr);

// The download thread: the download run over the check's lists, its progress reported by OnDownloadProgress.
void PatchDownloadThread(CWinUpdate* app);
