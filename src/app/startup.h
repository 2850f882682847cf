// The updater's start-up sequence, called by the platform's program entry.
#pragma once

// Runs the whole updater on the calling thread and returns the exit code, which is always 0.
int RunUpdater();
