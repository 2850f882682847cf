// Records every status message a window receives, in order, for tests of the workers.
#pragma once

#include <string>
#include <vector>

#include "ui/win_update.h"

struct CStatusMessage {
    uintptr_t Code;
    intptr_t Value; // lParam, for codes that carry a number
    std::string Text; // for STATUS_TEXT, as UTF-8
};

// Builds the application's window on this thread (so that sends from here are handled at once) and records
// what reaches it after the application's own handler.
class CStatusRecorder {
public:
    explicit CStatusRecorder(CWinUpdate& app);
    std::vector<CStatusMessage> Messages;
    // The codes in order, with texts spelled out: "text:开始处理更新信息..." or "2:1"; the check's progress left
    // out (Messages has it).
    std::vector<std::string> Summary() const;
    // The status texts alone, in order.
    std::vector<std::string> Texts() const;
    // Whether STATUS_UPDATE_FINISHED arrived.
    bool Finished() const;
};
