// Test helpers around the UI library: one library session per test, a built window, the client stub.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/ui_model.h"
#include "support/win_update_access.h"

// Initialises the UI library for one test and shuts it down afterwards.
class CUiSession {
public:
    CUiSession() { XInitXCGUI(true); }
    ~CUiSession() { XExitXCGUI(); }
    CUiSession(const CUiSession&) = delete;
    CUiSession& operator=(const CUiSession&) = delete;
};

// Runs the download run on a thread of its own, as the window does, while this thread (the window's) handles
// what its workers send, and returns when it has ended.
void RunDownloadBesideTheWindow(CWinUpdate& app);

// The text a shape shows, as UTF-8 for readable assertions.
std::string ShownText(HXCGUI shape);

// Copies the client stub into a folder as kq.exe.
void PlaceClientStub(const std::string& folder);

// Waits up to a few seconds for the stub's record in a folder; returns its content.
std::string WaitForClientRecord(const std::string& folder);

// Makes a folder the working directory until the object is destroyed.
class CWorkingDirectory {
public:
    explicit CWorkingDirectory(const std::string& folder);
    ~CWorkingDirectory();
    CWorkingDirectory(const CWorkingDirectory&) = delete;
    CWorkingDirectory& operator=(const CWorkingDirectory&) = delete;

private:
    std::string Previous;
};
