// Fuzzes the small records the updater reads back from disk, each input read as every one of them: the accepted
// release (update.release), a download's resume record beside its part-way .tmp, and the hand-off record (update.kq).
#include <cstddef>
#include <cstdint>
#include <string>

#include "check/release_record.h"
#include "download/pending_update_record.h"
#include "download/resume_record.h"
#include "fuzz/fixture_files.h"
#include "fuzz/fuzz_folder.h"
#include "support/file_digest.h"

namespace {

// The record beside a .tmp that holds the first bytes of the file the entry names, as the evaluation reads it.
void ReadAsResumeRecord(const std::string& text)
{
    static const std::string tempPath = [] {
        const std::string path = FuzzFolder().File("base.pak.tmp");
        PutFile(path, ResumePartBytes());
        return path;
    }();
    static const UpdateFileEntry entry = [] {
        UpdateFileEntry named;
        named.Url = ResumeUrl;
        named.MD5 = Md5Hex(ResumeWholeBytes(), false);
        return named;
    }();
    PutFile(ResumeRecordPath(tempPath), text);
    std::string validator;
    ResumableBytes(tempPath, entry, &validator);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t release = 0;
    ReleaseFromText(text, &release);
    ReadAsResumeRecord(text);
    CPendingUpdate record;
    ReadPendingUpdateRecord(text, &record);
    return 0;
}
