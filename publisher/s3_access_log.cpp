// Amazon S3 server access log lines read into the request they record.
#include "publisher/s3_access_log.h"

namespace {

// One field of a line: its text without the brackets or quotes that kept a time or request line whole.
struct CS3Field {
    std::string Text;
    char Opening = ' '; // '[', '"', or ' ' for a bare field
};

// The field that starts at *at, with *at moved past it and the one space after; false at the line's end or
// where a bracket or quote is not closed before a space.
bool NextField(const std::string& line, size_t* at, CS3Field* field)
{
    if (*at >= line.size())
        return false;
    field->Opening = line[*at] == '[' || line[*at] == '"' ? line[*at] : ' ';
    const char closing = field->Opening == '[' ? ']' : field->Opening;
    const size_t from = field->Opening == ' ' ? *at : *at + 1;
    size_t end = line.find(closing, from);
    if (end == std::string::npos) {
        if (field->Opening != ' ')
            return false;
        end = line.size();
    }
    field->Text.assign(line, from, end - from);
    *at = field->Opening == ' ' ? end : end + 1;
    if (*at < line.size() && line[(*at)++] != ' ')
        return false;
    return true;
}

// S3 writes "-" for any field it has no value for, the status too.
bool IsStatus(const std::string& text)
{
    if (text == "-")
        return true;
    return text.size() == 3 && text.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace

bool ReadS3AccessEntry(const std::string& line, CAccessEntry* entry)
{
    enum { Time = 2, RequestUri = 8, Status = 9, Fields = 10 };
    CS3Field fields[Fields];
    size_t at = 0;
    for (CS3Field& field : fields)
        if (!NextField(line, &at, &field))
            return false;
    if (fields[Time].Opening != '[' || fields[RequestUri].Opening != '"' || !IsStatus(fields[Status].Text) ||
        !ReadLogTime(fields[Time].Text, &entry->Time))
        return false;
    ReadRequestLine(fields[RequestUri].Text, entry);
    return true;
}
