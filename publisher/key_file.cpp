// Key files read and written: the kind named on the first line, the private one created with mode 0600.
#include "publisher/key_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h> // open, write and close, which MinGW-w64 provides too
#include <vector>

#include "publisher/plain_failure.h"
#include "publisher/release.h"

namespace fs = std::filesystem;

namespace {

// A key file is two short lines; anything much longer was given by mistake and is not read whole.
const uintmax_t LongestKeyFile = 4096;

bool IsKeyHex(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The file's lines without surrounding blanks or carriage returns, empty lines left out.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string line = text.substr(start, end - start);
        const size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos)
            lines.push_back(line.substr(first, last - first + 1));
        start = end + 1;
    }
    return lines;
}

const char* KindName(EKeyKind kind)
{
    return kind == EKeyKind::Private ? "private" : "public";
}

// Owns a file descriptor, closing it once.
class CFileDescriptor {
public:
    explicit CFileDescriptor(int descriptor) : Descriptor(descriptor) {}
    ~CFileDescriptor() { Close(); }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return Descriptor; }
    // True when the descriptor was closed without an error (a write the system delayed can fail here).
    bool Close()
    {
        const bool closed = Descriptor < 0 || ::close(Descriptor) == 0;
        Descriptor = -1;
        return closed;
    }

private:
    int Descriptor;
};

bool Fail(std::string* error, const std::string& reason)
{
    *error = reason;
    return false;
}

} // namespace

std::string KeyFileHeading(EKeyKind kind)
{
    return std::string("update-publish ") + KindName(kind) + " key (Ed25519)";
}

bool ReadKeyFile(const std::string& path, EKeyKind kind, std::string* keyHex, std::string* error)
{
    const std::string shown = KeyNameShown(path);
    std::error_code failure;
    const fs::path file = fs::u8path(path);
    if (!fs::is_regular_file(file, failure))
        return Fail(error, LooksLikeKeyText(path)
                               ? "the value given for a key file looks like a key itself, not a file name (it is not "
                                 "repeated here): keep the key in a file, as update-publish keygen does, and give "
                                 "the file's name"
                               : "cannot read the " + std::string(KindName(kind)) + " key file " + shown + ": " +
                                     (failure ? PlainFailure(failure) : "it is not a file"));
    const uintmax_t size = fs::file_size(file, failure);
    const std::vector<std::string> lines =
        failure || size > LongestKeyFile ? std::vector<std::string>() : Lines(ReadUtf8PathText(path));
    const EKeyKind other = kind == EKeyKind::Private ? EKeyKind::Public : EKeyKind::Private;
    if (lines.size() == 2 && lines[0] == KeyFileHeading(other))
        return Fail(error, shown + " is a " + KindName(other) + " key file (its first line says so); give the " +
                               KindName(kind) + " key file of the pair update-publish keygen made");
    const bool oldForm = lines.size() == 1 && IsKeyHex(lines[0]);
    const bool newForm = lines.size() == 2 && lines[0] == KeyFileHeading(kind) && IsKeyHex(lines[1]);
    if (!oldForm && !newForm)
        return Fail(error, shown + " is not a " + std::string(KindName(kind)) +
                               " key file that update-publish keygen wrote (a first line \"" + KeyFileHeading(kind) +
                               "\", then 64 hexadecimal digits)");
    *keyHex = lines.back();
    return true;
}

bool WriteNewKeyFile(const std::string& path, EKeyKind kind, const std::string& keyHex, std::string* error)
{
    // The mode is the file's from its creation on: a private key is never readable by others, not even for the
    // moment between creating and restricting it. O_EXCL fails on any file that is there, a link among them.
    const int mode = kind == EKeyKind::Private ? 0600 : 0644;
#ifdef O_BINARY
    const int asWritten = O_BINARY; // where the system has a text mode: the same bytes on every system
#else
    const int asWritten = 0;
#endif
    CFileDescriptor file(::open(fs::u8path(path).string().c_str(), O_WRONLY | O_CREAT | O_EXCL | asWritten, mode));
    if (file.Get() < 0)
        return Fail(error, "cannot create " + path + ": " + PlainFailure(std::error_code(errno, std::generic_category())));
    const std::string text = KeyFileHeading(kind) + "\n" + keyHex + "\n";
    const long long written = ::write(file.Get(), text.data(), static_cast<unsigned>(text.size()));
    if (written == static_cast<long long>(text.size()) && file.Close())
        return true;
    const std::error_code failure(errno, std::generic_category());
    std::error_code ignored;
    fs::remove(fs::u8path(path), ignored); // created above by this call alone: a part of a key is no key
    return Fail(error, "cannot write the " + std::string(KindName(kind)) + " key to " + path + ": " +
                           PlainFailure(failure));
}

bool LooksLikeKeyText(const std::string& value)
{
    if (value.find('\n') != std::string::npos || value.find("update-publish ") != std::string::npos)
        return true;
    size_t run = 0;
    for (const char c : value) {
        run = std::isxdigit(static_cast<unsigned char>(c)) ? run + 1 : 0;
        if (run >= 32)
            return true;
    }
    return false;
}

std::string KeyNameShown(const std::string& value)
{
    return LooksLikeKeyText(value) ? "the value given for the key file (not shown: it looks like key text)" : value;
}
