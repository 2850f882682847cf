// The application object with its window on the fuzzing thread, so that every status message is handled at
// once, kept for the whole fuzzing run.
#pragma once

#include "platform/ui_library.h"
#include "support/win_update_access.h"

inline CWinUpdate& FuzzedApp()
{
    static bool initialised = XInitXCGUI(true);
    static CWinUpdate* app = [] {
        auto* made = new CWinUpdate("http://127.0.0.1:1");
        CWinUpdateTestAccess::BuildWindow(*made);
        return made;
    }();
    (void)initialised;
    // A check result of 0 closes the window; a new one takes its place so that later inputs are handled alike.
    if (!XC_IsHWINDOW(app->WindowHandle))
        CWinUpdateTestAccess::BuildWindow(*app);
    return *app;
}
