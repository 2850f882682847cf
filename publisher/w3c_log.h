// The W3C extended log file format as CDNs write their standard logs (Amazon CloudFront's among them): directive
// lines that start with "#", a "#Fields:" one naming the columns, then one record a line.
#pragma once

#include <string>

#include "publisher/access_log.h"

// Whether a line is a directive ("#Version: 1.0", "#Fields: ..."), not a record.
bool IsW3cDirective(const std::string& line);

// A field's value with the log's URL encoding undone. The log writes as %XX every byte up to the space, from 127
// up, and the characters < > " # % { } | \ ^ ~ [ ] ` ' (CloudFront's documented set): its own "%" above all,
// so that a "%22" the client sent stands as "%2522". Decoding once gives back what the client sent, still
// encoded as sent, as nginx logs it. False for a "%" without two hexadecimal digits: no such log writes one.
bool DecodeW3cField(const std::string& text, std::string* decoded);

// The columns of a W3C log, from its latest "#Fields:" directive, and its records read by them.
class CW3cColumns {
public:
    // Takes in a directive; a "#Fields:" one replaces the columns (logs joined into one file repeat it).
    void ReadDirective(const std::string& line);
    // Whether a "#Fields:" directive was taken in.
    bool Named() const { return FieldsRead; }
    // The columns a report needs that the latest "#Fields:" did not name ("cs-uri-query"), space apart, or the
    // empty text.
    std::string Missing() const;
    // Reads one record: its date and time (UTC), cs-method and cs-uri-stem?cs-uri-query ("-": no query). Fields are
    // tab apart, or spaces apart in a line without a tab. False when it is not such a record.
    bool Read(const std::string& line, CAccessEntry* entry) const;

private:
    enum { DateColumn, TimeColumn, MethodColumn, StemColumn, QueryColumn, ColumnCount };
    int Columns[ColumnCount] = {-1, -1, -1, -1, -1};
    bool FieldsRead = false;
};
