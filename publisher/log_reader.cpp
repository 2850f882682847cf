// A log file read in the format its first lines show: nginx's combined, S3's server access or W3C extended.
#include "publisher/log_reader.h"

#include "publisher/s3_access_log.h"

namespace {

// The lines looked at to tell a file's format: a log whose first lines are no records is no log, whatever follows,
// and a file of something else is refused without being read to its end.
const size_t DetectLines = 16;

bool IsBlank(const std::string& line)
{
    return line.find_first_not_of(" \t") == std::string::npos;
}

// The format of a line that is a record in one, or Empty. An S3 line has its time third where a combined line
// has it fourth, so that no line is both.
ELogFormat RecordFormat(const std::string& line)
{
    CAccessEntry entry;
    if (ReadS3AccessEntry(line, &entry))
        return ELogFormat::S3Access;
    if (ReadAccessEntry(line, &entry))
        return ELogFormat::Combined;
    return ELogFormat::Empty;
}

} // namespace

bool CLogReader::Open(const std::string& path, std::string* error)
{
    return Lines.Open(path, error) && Detect(error);
}

bool CLogReader::Detect(std::string* error)
{
    std::string line;
    size_t looked = 0;
    bool directives = false;
    while (looked < DetectLines && Lines.Next(&line)) {
        if (IsBlank(line))
            continue; // in no format a record: left out, so that no count of them is needed
        Held.push_back(line);
        directives = directives || (looked == 0 && IsW3cDirective(line));
        ++looked;
        if (directives && !IsW3cDirective(line))
            break;
        Found = directives ? ELogFormat::Empty : RecordFormat(line);
        if (Found != ELogFormat::Empty)
            return true;
    }
    if (!Lines.Error().empty()) {
        *error = Lines.Error();
        return false;
    }
    if (directives) {
        Found = ELogFormat::W3cExtended;
        return HeldW3cColumns(error);
    }
    if (looked == 0)
        return true; // an empty log, as a rotated one may be
    *error = "it is in none of the formats report reads (nginx's combined, Amazon S3 server access, W3C extended)";
    return false;
}

bool CLogReader::HeldW3cColumns(std::string* error) const
{
    CW3cColumns columns;
    for (const std::string& line : Held) {
        if (!IsW3cDirective(line))
            break;
        columns.ReadDirective(line);
    }
    if (!columns.Named()) {
        *error = "none of its leading # lines is a W3C #Fields: line, so it is in none of the formats report reads";
        return false;
    }
    const std::string missing = columns.Missing();
    if (!missing.empty()) {
        *error = "its W3C #Fields: line names no " + missing + ", which a report needs";
        return false;
    }
    return true;
}

bool CLogReader::NextLine(std::string* line)
{
    if (Held.empty())
        return Lines.Next(line);
    *line = std::move(Held.front());
    Held.pop_front();
    return true;
}

bool CLogReader::Next(std::string* line)
{
    while (NextLine(line)) {
        if (Found != ELogFormat::W3cExtended || !IsW3cDirective(*line))
            return true;
        Columns.ReadDirective(*line);
    }
    return false;
}

bool CLogReader::Read(const std::string& line, CAccessEntry* entry) const
{
    switch (Found) {
    case ELogFormat::Combined:
        return ReadAccessEntry(line, entry);
    case ELogFormat::S3Access:
        return ReadS3AccessEntry(line, entry);
    case ELogFormat::W3cExtended:
        return Columns.Read(line, entry);
    case ELogFormat::Empty:
        break;
    }
    return false;
}
