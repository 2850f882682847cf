// A release line switched: the files an earlier line's lists named that the list of the line the install follows
// now does not name go, as files that left the release go (only while their content is one that earlier list
// gave, so a file the player made or changed stays).
//
// update.lines, beside the program, names the lines whose files the folder may hold: the line the install
// follows first, then the lines it followed before whose files may not all have gone yet; one name a line,
// "(default)" for the default line. A start that finds nothing left to do writes its own line alone, and the
// earlier lines' kept lists (kept_answer.h), of no more use, are removed.
#pragma once

#include <string>
#include <vector>

#include "notify/update_file_entry.h"
#include "notify/update_notify.h"

// The record's file name.
extern const char* const LinesRecordName;

// The most lines the record names; a longer record is none this updater wrote.
constexpr size_t MaxRecordedLines = 8;

// The record's lines ("" for the default line); false for any other text (a name that is no line name, a line
// named twice, no line, more than MaxRecordedLines).
bool ReadLinesRecord(const std::string& text, std::vector<std::string>* lines);

// The record's text for the lines.
std::string LinesRecordText(const std::vector<std::string>& lines);

// One start's view of the lines: the line it follows, and the earlier ones update.lines still names.
class CLineSwitch {
public:
    // channel: the line the install follows now ("" for the default).
    explicit CLineSwitch(std::string channel);

    // The files that the earlier lines' kept lists name and fileList (the list this start took) does not name,
    // each with the digests those lists gave it; none when the install followed no other line, when an earlier
    // list is not kept, or when fileList names a file by a short (8.3) name, which may be any file.
    std::vector<RemovedFileEntry> FilesLeftBehind(const std::string& fileList) const;

    // Once the list was evaluated (result: the evaluation's EVALUATION_ value, -1 changes nothing): the files
    // left behind go with the files that left the release, now when nothing is left to download, else at the
    // end of the run; update.lines keeps naming the earlier lines until a start finds nothing left to do.
    void Settle(CUpdateNotify& notify, int result, std::vector<RemovedFileEntry> leftBehind) const;

private:
    const std::string Channel;
    std::vector<std::string> Recorded; // as update.lines holds them; empty when it is missing or unreadable
    std::vector<std::string> Earlier;  // the recorded lines but Channel
};
