// Where a start's time goes before the window shows, logged once it shows: a slow start on a player's machine
// (a scanner holding the program, a slow disk) can then be told apart from a slow server.
#pragma once

// Ends the phase under way with this name; the first phase begins when the process was created.
void MarkStartupPhase(const char* phase);

// Writes the phases to the log in one line: "start-up: <phase> N ms, ...; window shown N ms after the process
// was created".
void LogStartupTimeline();
