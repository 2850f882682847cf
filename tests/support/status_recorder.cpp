// CStatusRecorder: a handler bound after the application's own.
#include "support/status_recorder.h"

#include <gtest/gtest.h>

#include "support/ui_session.h"

// Hooks the application's status messages and keeps each in Messages, from which the query methods
// build their answers anew on every call. The handler captures this recorder and the application
// by address, so both must stay in place while messages can still arrive.
CStatusRecorder::CStatusRecorder(CWinUpdate& app)
{
    EXPECT_TRUE(CWinUpdateTestAccess::BuildWindow(app));
    auto* object = new XEventObject{"&CStatusRecorder", [this, &app](const XEventArgs& a) {
        CStatusMessage message{a.WParam, a.LParam, ""};
        // The text comes from the status control, not from the message, so it is right only once
        // the application's own handler has updated that control.
        if (a.WParam == STATUS_TEXT)
            message.Text = ShownText(app.StatusText);
        Messages.push_back(message);
        return 0;
    }};
    EXPECT_NE(0, _XWnd_RegEvent(app.WindowHandle, WM_UPDATE_STATUS, object));
}

std::vector<std::string> CStatusRecorder::Summary() const
{
    std::vector<std::string> summary;
    for (const CStatusMessage& m : Messages) {
        if (m.Code == STATUS_CHECK_PROGRESS)
            continue; // shown only once hashing has taken a second: how often depends on the machine's load
        // A check result of 1 becomes "2:1"; codes without a branch of their own give the bare
        // number and drop Value.
        if (m.Code == STATUS_TEXT)
            summary.push_back("text:" + m.Text);
        else if (m.Code == STATUS_CHECK_RESULT)
            summary.push_back("2:" + std::to_string(m.Value));
        else
            summary.push_back(std::to_string(m.Code));
    }
    return summary;
}

std::vector<std::string> CStatusRecorder::Texts() const
{
    std::vector<std::string> texts;
    for (const CStatusMessage& m : Messages)
        if (m.Code == STATUS_TEXT)
            texts.push_back(m.Text);
    return texts;
}

bool CStatusRecorder::Finished() const
{
    for (const CStatusMessage& m : Messages)
        if (m.Code == STATUS_UPDATE_FINISHED)
            return true;
    return false;
}
