// The tests' way into CWinUpdate: its window built without the update check starting.
#pragma once

#include "ui/win_update.h"

class CWinUpdateTestAccess {
public:
    static bool BuildWindow(CWinUpdate& app) { return app.BuildWindow(); }
};
