// One log file as update-publish report reads it, in whichever format it was written: nginx's combined lines,
// Amazon S3's server access lines or a W3C extended log (a CDN's standard log), told apart by its first lines.
#pragma once

#include <deque>
#include <string>

#include "publisher/access_log.h"
#include "publisher/w3c_log.h"

enum class ELogFormat {
    Empty,       // no line but blank ones: nothing to read in any format
    Combined,    // nginx's default access log
    S3Access,    // Amazon S3's server access log
    W3cExtended, // the W3C extended log file format, as CloudFront's standard logs
};

class CLogReader {
public:
    // Opens a log (plain or gzip) and tells its format; false with the reason, also for a file in no format read
    // here. A W3C log starts with its directives; in the other formats the first of the first few lines that is a
    // record in one of them decides.
    bool Open(const std::string& path, std::string* error);
    // The next line that may be a record (blank ones too); the directives of a W3C log are taken in on the way.
    // False at the end of the file or on a failure, then Error() is set.
    bool Next(std::string* line);
    // Reads a record line in the file's format; false when it is not one.
    bool Read(const std::string& line, CAccessEntry* entry) const;
    const std::string& Error() const { return Lines.Error(); }
    ELogFormat Format() const { return Found; }

private:
    // Reads the first lines into Held and sets Found; false with the reason when no format fits them.
    bool Detect(std::string* error);
    // Whether the leading directives held name the W3C log's columns; the reason when not.
    bool HeldW3cColumns(std::string* error) const;
    // The next line of the file, those Detect held first.
    bool NextLine(std::string* line);

    CLogLines Lines;
    std::deque<std::string> Held;
    ELogFormat Found = ELogFormat::Empty;
    CW3cColumns Columns;
};
