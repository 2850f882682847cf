// Fuzzes the digest record's reader: each input read as it is, then with the trailing digest a writer would give
// it, so that the entries themselves are reached. A record read is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check/digest_record.h"
#include "fuzz/fixture_files.h"
#include "platform/file_system.h"
#include "support/file_digest.h"

namespace {

void ReadAndWriteAgain(const std::string& bytes)
{
    std::vector<CKnownFile> files;
    std::string why;
    if (!ReadDigestRecord(bytes, DigestsFuzzVersion, &files, &why))
        return;
    for (const CKnownFile& file : files) {
        if (FindKnownFile(files, file.Path) != &file)
            std::abort();
        KnownFileTrusted(file, file.Stamp, true);
    }
    std::vector<CKnownFile> again;
    if (!ReadDigestRecord(DigestRecordBytes(files, DigestsFuzzVersion), DigestsFuzzVersion, &again, &why) ||
        again.size() != files.size())
        std::abort();
    for (size_t i = 0; i < files.size(); ++i)
        if (again[i].Path != files[i].Path || again[i].Stamp != files[i].Stamp || again[i].Digest.Md5 != files[i].Digest.Md5 ||
            again[i].Digest.Sha256 != files[i].Digest.Sha256)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    ReadAndWriteAgain(input);
    ReadAndWriteAgain(input + Md5Hex(input, false));
    return 0;
}
