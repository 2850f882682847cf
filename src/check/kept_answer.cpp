// Kept answers: their names, their header read and written, and their answer read back whole or not at all.
#include "check/kept_answer.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <utility>

#include "check/file_list_budget.h"
#include "platform/file_system.h"
#include "support/file_digest.h"

namespace {

// Reads and writes kept files, each a short text header followed by the raw bytes of the answer.
// Reading goes from cheap to costly: the file's size, the header's fields, the header's length
// against the size, and last the answer's digest. ReadKeptFile stops before that last step when no
// body is asked for, so a header alone can be had without loading the answer. WriteKeptFile
// applies the reader's field rules before it opens anything, and HeaderText must stay in step with
// ReadKeptHeader, since the fields are read in one fixed order.
const std::string FirstLine = "update.exe kept answer 1\n";

// Text that fits on one header line: no line break or other control character.
bool OneLineText(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would
        // count as control characters.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

// The line "<key> <value>" at *at; false when the line there is cut or has another key.
bool ReadField(const std::string& head, size_t* at, const std::string& key, std::string* value)
{
    const size_t end = head.find('\n', *at);
    // For "etag abc" at 0 the line ends at 8 and the value is the 8 - 0 - 4 - 1 = 3 characters
    // from 5. An empty value passes, but the space after the key must be there.
    if (end == std::string::npos || head.compare(*at, key.size() + 1, key + " ") != 0)
        return false;
    *value = head.substr(*at + key.size() + 1, end - *at - key.size() - 1);
    *at = end + 1;
    return OneLineText(*value);
}

bool ReadLength(const std::string& text, uint64_t* length)
{
    // Ten digits are at most 9,999,999,999, which fits, so stoull below cannot throw.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *length = std::stoull(text);
    return *length <= MaxCheckAnswerBytes;
}

bool IsLowerMd5(const std::string& text)
{
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::string HeaderText(const CKeptHeader& header)
{
    return FirstLine + "address " + header.Url + "\netag " + header.ETag + "\nlast-modified " + header.LastModified +
           "\nlength " + std::to_string(header.Length) + "\nmd5 " + header.Md5 + "\n\n";
}

// The answer after the header, checked whole; the empty text when it is.
std::string ReadKeptBody(std::ifstream& file, size_t headerBytes, const CKeptHeader& header, std::string* body)
{
    try {
        body->assign(static_cast<size_t>(header.Length), '\0');
    } catch (const std::bad_alloc&) {
        return "there is no memory to read it";
    }
    file.clear();
    // The header was read as a block that may run into the answer, so the position goes back to
    // the answer's first byte.
    file.seekg(static_cast<std::streamoff>(headerBytes));
    if (!body->empty() && !file.read(&(*body)[0], static_cast<std::streamsize>(body->size()))) {
        // Swapping with an empty string gives the memory back, which clear() need not do.
        std::string().swap(*body);
        return "it cannot be read";
    }
    if (Md5Hex(*body, false) != header.Md5) {
        std::string().swap(*body);
        return "its answer's digest differs from its header's (damaged)";
    }
    return std::string();
}

} // namespace

std::string KeptAnswerName(EKeptList list, const std::string& channel)
{
    const std::string kind = list == EKeptList::Answer ? "answer" : "staged";
    return channel.empty() ? "update." + kind : "update." + channel + "." + kind;
}

bool KeepableValidator(const std::string& value)
{
    return value.size() <= 1024 && std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

bool ReadKeptHeader(const std::string& head, CKeptHeader* header, size_t* headerBytes)
{
    if (head.compare(0, FirstLine.size(), FirstLine) != 0)
        return false;
    size_t at = FirstLine.size();
    // Filled apart from the caller's header, which stays as it was unless every check passes.
    CKeptHeader read;
    std::string length;
    if (!ReadField(head, &at, "address", &read.Url) || !ReadField(head, &at, "etag", &read.ETag) ||
        !ReadField(head, &at, "last-modified", &read.LastModified) || !ReadField(head, &at, "length", &length) ||
        !ReadField(head, &at, "md5", &read.Md5))
        return false;
    // The empty line must lie within head, so a header that runs past the bytes given is refused.
    if (at >= head.size() || head[at] != '\n')
        return false;
    if (read.Url.empty() || !KeepableValidator(read.ETag) || !KeepableValidator(read.LastModified) ||
        !ReadLength(length, &read.Length) || !IsLowerMd5(read.Md5))
        return false;
    *header = std::move(read);
    *headerBytes = at + 1;
    return true;
}

std::string ReadKeptFile(const std::string& path, CKeptHeader* header, std::string* body)
{
    const int64_t size = FileLength(path);
    if (size < 0)
        return "none is kept";
    std::ifstream file(path, std::ios::in | std::ios::binary);
    // A 20,000,000-byte file gives its first 16,384 bytes here, a smaller one all it has. An empty
    // file gives none and is refused as having no header.
    std::string head(static_cast<size_t>(std::min<int64_t>(size, MaxKeptHeaderBytes)), '\0');
    if (!file.is_open() || !file.read(&head[0], static_cast<std::streamsize>(head.size())))
        return "it cannot be read";
    size_t headerBytes = 0;
    if (!ReadKeptHeader(head, header, &headerBytes))
        return "it is no kept answer this updater wrote";
    // Too many bytes are refused as well as too few. From here on the caller's header is filled
    // even if the answer is refused, so only the returned text tells success.
    if (static_cast<uint64_t>(size) != headerBytes + header->Length)
        return "it holds " + std::to_string(size - static_cast<int64_t>(headerBytes)) + " bytes of an answer of " +
               std::to_string(header->Length) + " (cut or damaged)";
    return body ? ReadKeptBody(file, headerBytes, *header, body) : std::string();
}

bool WriteKeptFile(const std::string& path, const CKeptHeader& header, const std::string& body)
{
    if (header.Url.empty() || !OneLineText(header.Url) || !KeepableValidator(header.ETag) ||
        !KeepableValidator(header.LastModified) || header.Length != body.size() || !IsLowerMd5(header.Md5) ||
        body.size() > MaxCheckAnswerBytes)
        return false;
    // Binary, because text mode on Windows would write each line feed as two bytes and upset both
    // the header and the length.
    std::ofstream file(path, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file.is_open())
        return false;
    file << HeaderText(header);
    file.write(body.data(), static_cast<std::streamsize>(body.size()));
    file.close();
    // Closing writes out what is still buffered, so a full disk may show only now; the partial
    // file is then removed.
    if (!file) {
        RemoveFile(path);
        return false;
    }
    return true;
}
