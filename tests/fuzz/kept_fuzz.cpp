// Fuzzes what the check reads back of its own from beside the program: a kept answer (kept_answer.h) and the record
// of release lines (update.lines). Each input is read as a kept file as it is, then with its header fitted to the
// bytes after it (as WriteKeptFile would write it), so that the answer is read for the files an earlier line's
// list named; a kept file or record that reads is written again and must read back the same.
// Run from a fresh folder: the kept answer and the record lie beside the program.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/file_list_budget.h"
#include "check/kept_answer.h"
#include "check/line_switch.h"
#include "fuzz/fuzz_folder.h"
#include "support/file_digest.h"
#include "support/program_path.h"

namespace {

// The list the install takes after leaving the beta line: one file both lines may name.
const std::string NewList = R"({"File":[{"MD5":"0123456789abcdef0123456789abcdef","Path":"data/base.pak"}]})";

void ReadAsLinesRecord(const std::string& text)
{
    std::vector<std::string> lines, again;
    if (ReadLinesRecord(text, &lines) && (!ReadLinesRecord(LinesRecordText(lines), &again) || again != lines))
        std::abort();
}

// The beta line's kept answer, read as a check offers it and as the line switch reads its files.
void ReadAsKeptAnswer(const std::string& path)
{
    static const bool recorded = [] {
        PutFile(ProgramFilePath(LinesRecordName), "beta\n");
        return true;
    }();
    (void)recorded;
    CKeptHeader header;
    ReadKeptFile(path, &header, nullptr);
    CLineSwitch("").FilesLeftBehind(NewList);
}

// The bytes after a header (or all of them) as the answer of a whole kept file.
void ReadSealed(const std::string& text, const std::string& path)
{
    CKeptHeader header;
    size_t headerBytes = 0;
    const bool headed = ReadKeptHeader(text.substr(0, MaxKeptHeaderBytes), &header, &headerBytes);
    const std::string body = headed ? text.substr(headerBytes) : text;
    if (!headed)
        header.Url = "http://127.0.0.1:7777/get/update/beta/patch";
    header.Length = body.size();
    header.Md5 = Md5Hex(body, false);
    if (body.size() > MaxCheckAnswerBytes)
        return;
    CKeptHeader read;
    std::string answer;
    if (!WriteKeptFile(path, header, body) || !ReadKeptFile(path, &read, &answer).empty() || answer != body ||
        read.Url != header.Url || read.ETag != header.ETag || read.LastModified != header.LastModified)
        std::abort();
    ReadAsKeptAnswer(path);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = ProgramFilePath(KeptAnswerName(EKeptList::Answer, "beta"));
    ReadAsLinesRecord(text);
    PutFile(path, text);
    ReadAsKeptAnswer(path);
    ReadSealed(text, path);
    return 0;
}
