// The update check: one request to the server's check endpoint, run on its own worker thread.
#pragma once

class CWinUpdate;

// The body of the check thread: fetches the check endpoint, tests the answer's envelope and hands its file
// list to CWinUpdate::EvaluateManifest; every outcome reaches the window as one final status message.
void UpdateCheckThread(CWinUpdate* app);
