// The bodies of the window's two worker threads; each receives the application object.
#pragma once

#include <string>

class CWinUpdate;

// The check thread: fetches the check endpoint and reports the answer (ReportCheckAnswer).
void UpdateCheckThread(CWinUpdate* app);

// The check's outcome for one answer (fetched false: the transfer failed), as exactly one final message:
// connection failed, data invalid, or the result of the file list's evaluation.
void ReportCheckAnswer(CWinUpdate* app, bool fetched, std::string response);

// The download thread: the download run over the check's lists, its progress reported by OnDownloadProgress.
void PatchDownloadThread(CWinUpdate* app);
