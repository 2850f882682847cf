// A start that finds a self-update waiting for the client: hand it over again, or give it up.
#pragma once

// Starts that may hand one new copy to the client: after these, the client is taken to be unable to replace
// update.exe (read-only, held by another program, no permission) and the copy is given up.
const int MostHandOffs = 3;

// Whether an earlier run left a new copy of the updater and its record (update.kq, update.exe.tmp), and the
// client is there to finish it.
bool HandOffPending();

// Readies this start's hand-off of the new copy that update.kq and update.exe.tmp in the program folder describe.
// True when the client is to finish it: the record now names this process, which the client must wait for, and
// counts this hand-off. False when the copy is given up, its record and update.exe.tmp removed and the reason
// logged: the record is not one for this folder's update.exe, update.exe was replaced since it was written,
// MostHandOffs starts handed it over without effect, or it could not be rewritten; this start then checks for
// updates as if none were waiting.
bool ReadyHandOff();
