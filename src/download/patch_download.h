// The download run: downloads, verifies and installs the queued files, on its own worker thread.
#pragma once

class CWinUpdate;

// The body of the download thread.
void PatchDownloadThread(CWinUpdate* app);
