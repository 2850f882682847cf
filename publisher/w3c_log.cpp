// W3C extended log records (CloudFront standard logs) read into the request they record, by their named columns.
#include "publisher/w3c_log.h"

#include <vector>

#include "check/list_expiry.h"

namespace {

const char* const ColumnNames[] = {"date", "time", "cs-method", "cs-uri-stem", "cs-uri-query"};
const std::string FieldsDirective = "#Fields:";

// The line's fields between each separator; empty fields kept, so that columns keep their places.
std::vector<std::string> SplitFields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    size_t from = 0;
    for (;;) {
        const size_t end = line.find(separator, from);
        fields.push_back(line.substr(from, end == std::string::npos ? std::string::npos : end - from));
        if (end == std::string::npos)
            return fields;
        from = end + 1;
    }
}

// The directive's names, apart by any run of spaces or tabs.
std::vector<std::string> FieldNames(const std::string& text)
{
    std::vector<std::string> names;
    size_t from = text.find_first_not_of(" \t");
    while (from != std::string::npos) {
        const size_t end = text.find_first_of(" \t", from);
        names.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
        from = text.find_first_not_of(" \t", end);
    }
    return names;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A record's date (2019-12-04) and time (21:02:31) in UTC as seconds since 1970. The W3C format allows a time
// without seconds or with a fraction of one; the fraction is dropped.
bool ReadW3cTime(const std::string& date, std::string time, int64_t* seconds)
{
    if (time.size() == 5)
        time += ":00";
    else if (time.size() > 9 && time[8] == '.' && time.find_first_not_of("0123456789", 9) == std::string::npos)
        time.resize(8);
    return ReadUtcText(date + "T" + time + "Z", seconds);
}

} // namespace

bool IsW3cDirective(const std::string& line)
{
    return !line.empty() && line[0] == '#';
}

bool DecodeW3cField(const std::string& text, std::string* decoded)
{
    decoded->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded->push_back(text[i]);
            continue;
        }
        const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
        if (low < 0)
            return false;
        decoded->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

void CW3cColumns::ReadDirective(const std::string& line)
{
    if (line.compare(0, FieldsDirective.size(), FieldsDirective) != 0)
        return;
    FieldsRead = true;
    const std::vector<std::string> names = FieldNames(line.substr(FieldsDirective.size()));
    for (int column = 0; column < ColumnCount; ++column) {
        Columns[column] = -1;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == ColumnNames[column])
                Columns[column] = static_cast<int>(i);
    }
}

std::string CW3cColumns::Missing() const
{
    std::string missing;
    for (int column = 0; column < ColumnCount; ++column)
        if (Columns[column] < 0)
            missing += (missing.empty() ? "" : " ") + std::string(ColumnNames[column]);
    return missing;
}

bool CW3cColumns::Read(const std::string& line, CAccessEntry* entry) const
{
    const std::vector<std::string> fields = SplitFields(line, line.find('\t') != std::string::npos ? '\t' : ' ');
    for (int column : Columns)
        if (column < 0 || static_cast<size_t>(column) >= fields.size())
            return false;
    std::string stem, query;
    if (!ReadW3cTime(fields[Columns[DateColumn]], fields[Columns[TimeColumn]], &entry->Time) ||
        !DecodeW3cField(fields[Columns[StemColumn]], &stem) || !DecodeW3cField(fields[Columns[QueryColumn]], &query))
        return false;
    entry->Method = fields[Columns[MethodColumn]];
    // The log leaves out the "?" between them, and writes "-" for no query.
    entry->Target = fields[Columns[QueryColumn]] == "-" ? stem : stem + "?" + query;
    return true;
}
