// update-publish's work, on the updater's own JSON wrapper, digests and path rule.
#include "publisher/release.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "check/file_list_budget.h"
#include "check/signed_list.h"
#include "publisher/file_digests.h"
#include "publisher/plain_failure.h"
#include "support/file_digest.h"
#include "support/json_document.h"
#include "support/signature.h"

namespace fs = std::filesystem;

namespace {

// Progress redrawn more often than this only costs time; a person cannot read it faster.
const std::chrono::milliseconds ProgressInterval(100);

// The file list and its envelope; each record is written by its own document and joined between these.
const char* const ListHead = R"({"File":[)";
const char* const EnvelopeHead = R"({"BaseRequest":{"success":1},"ResultData":)";

// The text as a JSON string: quotes, backslashes and control characters escaped, everything else as it is.
std::string JsonStringLiteral(const std::string& text)
{
    std::string literal = "\"";
    literal.reserve(text.size() + text.size() / 8 + 2);
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            literal += '\\';
            literal += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            literal += escaped;
        } else {
            literal += c;
        }
    }
    return literal + "\"";
}

std::string Backslashed(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// The hashing's progress as one line that is rewritten in place, throttled so that it costs nothing.
class CHashProgress {
public:
    CHashProgress(std::ostream* out, size_t total) : Out(out), Total(total) {}

    void Hashed(uint64_t size)
    {
        if (!Out)
            return;
        Bytes += size;
        ++Count;
        const auto now = std::chrono::steady_clock::now();
        if (Count == 1 || now - Shown >= ProgressInterval) {
            Shown = now;
            Show();
        }
    }

    // The last state stays on screen, and whatever is printed next starts on a line of its own.
    void Finish()
    {
        if (!Out)
            return;
        Show();
        *Out << "\n" << std::flush;
    }

private:
    void Show()
    {
        *Out << "\rhashed " << Count << " of " << Total << " files (" << (Bytes >> 20) << " MiB)" << std::flush;
    }

    std::ostream* Out;
    const size_t Total;
    size_t Count = 0;
    uint64_t Bytes = 0;
    std::chrono::steady_clock::time_point Shown;
};

// The SHA256 member that follows Size, when the digest is known.
std::string Sha256Json(const std::string& sha256)
{
    return sha256.empty() ? std::string() : R"(,"SHA256":)" + JsonStringLiteral(sha256);
}

// The record's patches as a JSON member, written by hand: the wrapper stores 32-bit numbers only.
std::string PatchesJson(const std::vector<CPatchRecord>& patches)
{
    std::string json = R"(,"Patches":[)";
    for (size_t i = 0; i < patches.size(); ++i) {
        const CPatchRecord& patch = patches[i];
        json += (i > 0 ? "," : "") + std::string(R"({"From":)") + JsonStringLiteral(patch.From) +
                R"(,"Url":)" + JsonStringLiteral(patch.Url) + R"(,"MD5":)" + JsonStringLiteral(patch.Md5) +
                R"(,"Size":)" + std::to_string(patch.Size) + Sha256Json(patch.Sha256) + "}";
    }
    return json + "]";
}

// The list's "Removed" member: each path that left the release, with every digest it had.
std::string RemovedJson(const std::vector<CRemovedPath>& removed)
{
    std::string json = R"(,"Removed":[)";
    for (size_t i = 0; i < removed.size(); ++i) {
        json += (i > 0 ? "," : "") + std::string(R"({"Path":)") + JsonStringLiteral(Backslashed(removed[i].Relative)) +
                R"(,"MD5":[)";
        for (size_t k = 0; k < removed[i].Md5.size(); ++k)
            json += (k > 0 ? "," : "") + JsonStringLiteral(removed[i].Md5[k]);
        json += "]}";
    }
    return json + "]";
}

// One record of the file list as compact JSON, its members in the answer's order: MD5, Url, Name, Path, Update,
// Size, SHA256, Patches. The wrapper stores 32-bit numbers only, so the size, which may pass 4 GiB, is put in as its
// decimal text.
std::string RecordJson(const CReleaseFile& file, const std::string& base, bool deferred)
{
    CJsonDocument record;
    record.SetString("/MD5", file.Md5);
    record.SetString("/Url", file.Url.empty() ? base + "/" + PercentEncodePath(file.Relative) : file.Url);
    record.SetString("/Name", LastPathComponent(file.Relative));
    record.SetString("/Path", Backslashed(file.Relative));
    record.SetInt("/Update", deferred ? 1 : 0);
    std::string json = record.GetString("");
    std::string tail = R"(,"Size":)" + std::to_string(file.Size) + Sha256Json(file.Sha256);
    if (!file.Patches.empty())
        tail += PatchesJson(file.Patches);
    json.insert(json.size() - 1, tail);
    return json;
}

} // namespace

bool ListRelease(const std::string& folder, std::vector<CReleaseFile>* files, std::string* error)
{
    const fs::path root = fs::u8path(folder);
    std::error_code failure;
    if (!fs::is_directory(root, failure)) {
        *error = "the release folder " + folder + " " + (failure ? PlainFailure(failure) : "is not a folder");
        return false;
    }
    files->clear();
    // Lexical, not fs::relative: that resolves every path on disk (slow), and a linked file's target besides.
    for (fs::recursive_directory_iterator entry(root, failure), end; !failure && entry != end; entry.increment(failure))
        if (entry->is_regular_file()) {
            std::error_code unsized; // a file gone meanwhile is refused when it is copied
            const uintmax_t size = entry->file_size(unsized);
            files->push_back({entry->path().lexically_relative(root).generic_u8string(), "", unsized ? 0 : size});
        }
    if (failure) {
        *error = "cannot read the release folder " + folder + ": " + PlainFailure(failure);
        return false;
    }
    std::sort(files->begin(), files->end(), [](const CReleaseFile& a, const CReleaseFile& b) {
        return a.Relative < b.Relative;
    });
    return true;
}

void HashRelease(const std::string& folder, std::vector<CReleaseFile>* files, std::ostream* progress, bool sha256)
{
    const fs::path root = fs::u8path(folder);
    CHashProgress shown(progress, files->size());
    for (CReleaseFile& file : *files) {
        const fs::path path = root / fs::u8path(file.Relative);
        if (sha256) {
            const CFileDigests digests = Utf8PathDigests(path.u8string());
            file.Md5 = digests.Md5;
            file.Sha256 = digests.Sha256;
        } else {
            file.Md5 = Utf8PathMd5Hex(path.u8string());
        }
        std::error_code unsized;
        const uintmax_t size = fs::file_size(path, unsized);
        file.Size = unsized ? 0 : size;
        shown.Hashed(file.Size);
    }
    shown.Finish();
}

std::vector<CReleaseFile> ScanRelease(const std::string& folder, std::ostream* progress)
{
    std::vector<CReleaseFile> files;
    std::string error;
    if (ListRelease(folder, &files, &error))
        HashRelease(folder, &files, progress);
    return files;
}

std::string PercentEncodePath(const std::string& relative)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : relative) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}

std::string BuildFileList(const std::vector<CReleaseFile>& files, const std::string& baseUrl,
                          const std::set<std::string>& deferred, const std::vector<CRemovedPath>& removed,
                          const std::string& expires)
{
    // One document for the whole list would grow its array through pointer paths, which costs memory with the
    // square of the length and stops at the wrapper's largest created index; small documents cost neither.
    std::string base = baseUrl;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    std::string list = expires.empty() ? ListHead : R"({"Expires":)" + JsonStringLiteral(expires) + R"(,"File":[)";
    for (size_t i = 0; i < files.size(); ++i) {
        if (i > 0)
            list += ',';
        list += RecordJson(files[i], base, deferred.count(files[i].Relative) > 0);
    }
    list += "]";
    if (!removed.empty())
        list += RemovedJson(removed);
    return list + "}";
}

std::string BuildAnswer(const std::vector<CReleaseFile>& files, const std::string& baseUrl,
                        const std::set<std::string>& deferred, const std::vector<CRemovedPath>& removed)
{
    return BuildUnsignedAnswer(BuildFileList(files, baseUrl, deferred, removed));
}

std::string BuildUnsignedAnswer(const std::string& fileList)
{
    return EnvelopeHead + fileList + "}";
}

bool BuildSignedAnswer(const std::string& fileList, int32_t release, const std::string& privateKeyHex,
                       std::string* answer)
{
    std::string signature;
    if (release < 0 || release > MaxRelease || !SignMessageText(privateKeyHex, SignedListText(release, fileList), &signature))
        return false;
    *answer = EnvelopeHead + JsonStringLiteral(fileList) + R"(,"Release":)" + std::to_string(release) +
              R"(,"Signature":")" + signature + "\"}";
    return true;
}

std::string AnswerRefusal(size_t fileCount, size_t answerBytes)
{
    if (fileCount > MaxFileRecords)
        return "the release has " + std::to_string(fileCount) + " files, over the updater's limit of " +
               std::to_string(MaxFileRecords) + " files in one list";
    if (answerBytes > MaxCheckAnswerBytes)
        return "the check answer for " + std::to_string(fileCount) + " files would be " +
               std::to_string(answerBytes) + " bytes, over the updater's limit of " +
               std::to_string(MaxCheckAnswerBytes) + " bytes";
    return std::string();
}

std::string Utf8PathMd5Hex(const std::string& path)
{
    // Opened through std::filesystem, so that any file name works whatever the system's narrow encoding.
    std::ifstream file(fs::u8path(path), std::ios::in | std::ios::binary);
    return StreamMd5Hex(file);
}

std::string ReadUtf8PathText(const std::string& path)
{
    std::ifstream file(fs::u8path(path), std::ios::in | std::ios::binary);
    std::string text;
    char block[65536];
    while (file.read(block, sizeof block) || file.gcount() > 0)
        text.append(block, static_cast<size_t>(file.gcount()));
    return text;
}

std::string LastPathComponent(const std::string& path)
{
    const size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}
