// What every end-to-end test of the real update.exe shares: a client folder with a fresh copy of the updater
// and the client stand-in, and the steps a user takes in the window.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "e2e/desktop.h"
#include "support/file_digest.h"
#include "support/http_test_server.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

// The updater's fixed update server.
const int DefaultPort = 7777;
extern const wchar_t* const UpdaterWindowClass;
extern const wchar_t* const UpdaterTitle;
// What the client stand-in records when the updater starts it.
extern const std::string ClientCommand;

class UpdateExeTest : public testing::Test {
protected:
    void SetUp() override;
    std::string Updater() const { return Dir.File("update.exe"); }
    // The everyday update.exe, as this tree built it.
    static std::string BuiltUpdater();
    static std::string ArtifactDir();
    std::string ClientRecord() const { return ReadFileText(Dir.File("kq_started.txt")); }

    CTempDir Dir;
};

// The answer of the check endpoint for a list of (path, content) files served by the same server.
std::string Answer(const std::vector<std::pair<std::string, std::string>>& files);
// Serves the answer at the check endpoint and the files under /files/.
CHttpHandler Serve(const std::string& answer, const std::vector<std::pair<std::string, std::string>>& files);

// Waits for the window and the check's result with the start button shown; null when either does not come.
HWND WaitForCheckResult(CProcess& updater, const std::wstring& found);

void PressStart(HWND window);

// A relative path with "/" between folders as the list names it (Windows' separators), and as the log quotes it
// (each separator escaped).
std::string ListPath(const std::string& relative);
std::string LogPath(const std::string& relative);
// The rest of the log line in which the text first appears, or "(none)" when no line has it.
std::string LineAfter(const std::string& log, const std::string& text);
// Waits until the client stand-in has finished a pending self-update; returns its report.
std::string WaitForHandOff(const std::string& folder);

// Closes the window as the user would; the updater must then end with 0 and have started the client, whose
// record is removed again for the next run.
void CloseAsTheUser(CProcess& updater, HWND window, const std::string& clientFolder);

// Presses the start button once the check has found the files, and waits for the end; lastStatus receives the
// last status line seen before the window closed.
void RunToTheEnd(CProcess& updater, const std::wstring& found, std::wstring* lastStatus);
