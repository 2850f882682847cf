// update.lines and the files only an earlier release line's kept lists named.
#include "check/line_switch.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "check/file_list_budget.h"
#include "check/kept_answer.h"
#include "check/manifest_evaluation.h"
#include "download/removed_files.h"
#include "platform/file_system.h"
#include "platform/text_encoding.h"
#include "support/channel_name.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/path_key.h"
#include "support/program_path.h"
#include "support/update_log.h"
#include "support/whole_file.h"

// Finds the files that only an earlier release line's kept lists named, and keeps update.lines,
// the record of the lines this install has followed. The constructor splits that record into the
// current line and the earlier ones, FilesLeftBehind compares the earlier lines' kept lists with
// the new list, and Settle disposes of the result and rewrites the record. FilesLeftBehind has to
// run before Settle, which may delete the kept lists it reads. Wherever a list or a path cannot be
// read for certain, the files concerned stay on disk.
const char* const LinesRecordName = "update.lines";

namespace {

// No line name has parentheses.
const std::string DefaultLineText = "(default)";

std::string LineName(const std::string& channel)
{
    return channel.empty() ? "the default line" : "the line " + channel;
}

// The keys of the paths a file list names, to leave its files alone.
struct CListedPaths {
    // Hashes stand for the paths: should two paths share one, a file is taken for listed and
    // stays, which is the harmless way to be wrong.
    std::unordered_set<size_t> Keys;
    bool AnyFile = false; // a short (8.3) name may be any file
};

// False when the list is not one the evaluation takes (it refuses it whole then).
bool ReadListedPaths(const std::string& fileList, CListedPaths* listed)
{
    CJsonDocument list;
    if (!list.Parse(fileList))
        return false;
    const auto count = static_cast<size_t>(list.GetArraySize("/File"));
    if (count > MaxFileRecords)
        return false;
    for (size_t i = 0; i < count; ++i) {
        std::string path;
        // One unreadable path fails the whole list. Were it skipped, its file would look unlisted
        // and could be removed although the new list names it.
        if (!Utf8ToNarrow(list.GetText("/File/" + std::to_string(i) + "/Path"), &path))
            return false;
        const CPathKey key = ClientPathKey(path);
        listed->Keys.insert(key.Hash);
        listed->AnyFile = listed->AnyFile || key.AnyFile;
    }
    return true;
}

// The file list a kept answer holds; false (logged) when it is missing, damaged or holds no list.
bool ReadKeptList(const std::string& name, bool logMissing, std::string* fileList)
{
    CKeptHeader header;
    std::string answer;
    const std::string path = ProgramFilePath(name);
    const std::string why = PathExists(path) ? ReadKeptFile(path, &header, &answer) : "it is not kept";
    if (!why.empty()) {
        // A missing staged list passes without a word, as the caller asks; one that is there but
        // unreadable is logged either way.
        if (logMissing || PathExists(path))
            LogEvent("line switch: the list " + name + " cannot be read (" + why + "): the files only it named stay");
        return false;
    }
    CJsonDocument envelope;
    const bool parsed = envelope.Parse(answer);
    // Let go before the list's text is copied out, so that both large texts are not held at once.
    std::string().swap(answer);
    *fileList = parsed ? envelope.GetString("/ResultData") : std::string();
    if (fileList->empty())
        LogEvent("line switch: the list " + name + " holds no file list: the files only it named stay");
    return !fileList->empty();
}

// Adds the files of a kept list that the new list does not name to left (one entry a path, with every digest
// the earlier lists gave it).
void AddFilesOnlyNamedBy(const std::string& name, bool logMissing, const CListedPaths& listed,
                         std::vector<RemovedFileEntry>* left, std::unordered_map<std::string, size_t>* at)
{
    std::string text;
    if (!ReadKeptList(name, logMissing, &text))
        return;
    CJsonDocument list;
    const bool parsed = list.Parse(text);
    std::string().swap(text);
    // Unlike the new list, an earlier list that is too long is not refused: its first
    // MaxFileRecords entries are used. One that does not parse counts as empty.
    const auto count = parsed ? std::min<size_t>(static_cast<size_t>(list.GetArraySize("/File")), MaxFileRecords) : 0;
    for (size_t i = 0; i < count && left->size() < MaxFileRecords; ++i) {
        const std::string record = "/File/" + std::to_string(i) + "/";
        std::string path;
        const std::string md5 = list.GetText(record + "MD5");
        // Without a digest there would be nothing to tell a file the player changed from the
        // released one, so such an entry is left out and its file stays.
        if (md5.empty() || !Utf8ToNarrow(list.GetText(record + "Path"), &path) || path.empty())
            continue;
        const CPathKey key = ClientPathKey(path);
        // A short name here might mean a file the new list names under its long name, so it is
        // passed over.
        if (key.AnyFile || listed.Keys.count(key.Hash) != 0)
            continue;
        // The map holds each path's index in left, so the two must grow together. A path with
        // digest X in one list and Y in another ends as one entry with both; a path already
        // present keeps its first index, and nothing is pushed.
        const auto found = at->emplace(path, left->size());
        if (found.second)
            left->push_back({path, {}});
        std::vector<std::string>& digests = (*left)[found.first->second].MD5;
        if (std::find(digests.begin(), digests.end(), md5) == digests.end())
            digests.push_back(md5);
    }
}

// The run's end removes them with the list's own; a path the list gives already is not named twice.
void AddToRunsRemovedFiles(CUpdateNotify& notify, std::vector<RemovedFileEntry> leftBehind)
{
    // Held across both loops, so that the names gathered stay true of RemovedFiles until the new
    // entries are in.
    std::lock_guard<std::mutex> guard(notify.ListMutex);
    std::unordered_set<std::string> named;
    for (const RemovedFileEntry& entry : notify.RemovedFiles)
        named.insert(entry.Path);
    for (RemovedFileEntry& entry : leftBehind)
        if (named.count(entry.Path) == 0)
            notify.RemovedFiles.push_back(std::move(entry));
}

} // namespace

bool ReadLinesRecord(const std::string& text, std::vector<std::string>* lines)
{
    std::vector<std::string> read;
    size_t start = 0;
    while (start < text.size()) {
        // A last line without a line feed is still read: find gives npos, and min turns it into
        // the text's end.
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string name = text.substr(start, end - start);
        if (name != DefaultLineText && !IsChannelName(name))
            return false;
        const std::string channel = name == DefaultLineText ? std::string() : name;
        // One repeated line, or one more than MaxRecordedLines, refuses the whole record; exactly
        // MaxRecordedLines passes.
        if (std::find(read.begin(), read.end(), channel) != read.end() || read.size() == MaxRecordedLines)
            return false;
        read.push_back(channel);
        start = end + 1;
    }
    // An empty record is refused too. The caller's lines are set only on success.
    if (read.empty())
        return false;
    *lines = std::move(read);
    return true;
}

std::string LinesRecordText(const std::vector<std::string>& lines)
{
    std::string text;
    // The default line's empty name is written as a word of its own, which ReadLinesRecord turns
    // back: "" and "beta" become the lines "(default)" and "beta".
    for (const std::string& channel : lines)
        text += (channel.empty() ? DefaultLineText : channel) + "\n";
    return text;
}

CLineSwitch::CLineSwitch(std::string channel) : Channel(std::move(channel))
{
    const std::string path = ProgramFilePath(LinesRecordName);
    if (!PathExists(path))
        return;
    // On failure Recorded stays empty, and so differs from whatever Settle puts together, which
    // makes Settle write the record anew.
    if (!ReadLinesRecord(ReadFileText(path), &Recorded)) {
        LogEvent(std::string(LinesRecordName) + " names no release lines as this updater writes them: it is written anew, "
                 "and files only an earlier line had stay");
        return;
    }
    for (const std::string& line : Recorded)
        if (line != Channel)
            Earlier.push_back(line);
}

std::vector<RemovedFileEntry> CLineSwitch::FilesLeftBehind(const std::string& fileList) const
{
    std::vector<RemovedFileEntry> left;
    if (Earlier.empty())
        return left;
    CListedPaths listed;
    // With the new list unreadable, no file can be said to have left it, so nothing is given for
    // removal.
    if (!ReadListedPaths(fileList, &listed))
        return left;
    std::string names;
    for (const std::string& line : Earlier)
        names += (names.empty() ? "" : ", ") + LineName(line);
    if (listed.AnyFile) {
        LogEvent("line switch: the list names a file by a short (8.3) name, which may be any file: the files only " +
                 names + " had stay");
        return left;
    }
    // Shared by all the lists below, so that a path named by several lines gets one entry that
    // gathers all their digests.
    std::unordered_map<std::string, size_t> at;
    for (const std::string& line : Earlier) {
        AddFilesOnlyNamedBy(KeptAnswerName(EKeptList::Answer, line), true, listed, &left, &at);
        AddFilesOnlyNamedBy(KeptAnswerName(EKeptList::Staged, line), false, listed, &left, &at);
    }
    LogEvent("line switch: this install followed " + names + " before; " + std::to_string(left.size()) +
             " files only its lists named go as files that left the release do (a file the player changed stays)");
    return left;
}

void CLineSwitch::Settle(CUpdateNotify& notify, int result, std::vector<RemovedFileEntry> leftBehind) const
{
    // A negative result changes nothing: the record and the kept lists stay, and a later check can
    // work out the same files again.
    if (result < 0)
        return;
    // When a run follows, the files go only at its end, so the earlier lines stay recorded and
    // their lists kept. A later check that finds no work then removes what is left and forgets
    // them. After a switch from the default line to "beta", the record is "beta" and "(default)"
    // while the run is due, and "beta" alone after that later check.
    const bool runFollows = result == EVALUATION_WORK;
    if (runFollows)
        AddToRunsRemovedFiles(notify, std::move(leftBehind));
    else
        RemoveLeftFiles(leftBehind);
    // The current line comes first and takes one of the MaxRecordedLines places, so at most one
    // fewer earlier lines are carried over.
    std::vector<std::string> lines{Channel};
    for (const std::string& line : Earlier) {
        if (runFollows && lines.size() < MaxRecordedLines) {
            lines.push_back(line);
            continue;
        }
        // Its files have gone (or, past the record's bound, are given up): its lists are of no more use.
        RemoveFile(ProgramFilePath(KeptAnswerName(EKeptList::Answer, line)));
        RemoveFile(ProgramFilePath(KeptAnswerName(EKeptList::Staged, line)));
    }
    // An install that stays on its one line makes the same record each time, and the file is then
    // not written again.
    if (lines != Recorded && !WriteFileWhole(ProgramFilePath(LinesRecordName), LinesRecordText(lines)))
        LogEvent(std::string(LinesRecordName) + " could not be written: a switch of the release line would leave the "
                 "files only the earlier line had");
}
