// How fast the updater may download: the cap of a download ahead, and the optional cap of the update the player
// waits for, for players on a shared or metered link.
//
// update.maxrate, beside the program, is the client's to write: a decimal number of bytes per second, nothing
// else in it but a line feed at its end. Without it the build's cap holds (UPDATER_MAX_RATE; 0, none, unless
// the build says otherwise).
#pragma once

#include <cstdint>

// A download ahead's cap when the client gives none: 256 KiB/s. A small share of the slowest links the players
// have, so that a game's traffic never waits behind it, and enough to bring a usual release within an evening's
// play (docs/client-side.md).
const int64_t DefaultAheadRate = 256 * 1024;

// The cap of the update run with the window: update.maxrate when it holds a number, else the build's; 0 for none.
int64_t ForegroundRateCap();

// The cap of a download ahead: the one asked for (0: none asked, the default), never above the foreground's.
int64_t AheadRateCap(int64_t asked);
