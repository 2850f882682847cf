// Fuzzes the patch decoder: ParseDeltaHeader on the patch's header, then ApplyDelta over a fixed earlier file.
// tools/fuzz.sh runs it under memory limits taken from the decoder's budget: a patch that makes the decoder ask
// for more than the budget ends the run as a finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "download/delta_apply.h"
#include "fuzz/fixture_files.h"
#include "fuzz/fuzz_folder.h"
#include "platform/file_system.h"
#include "support/delta_format.h"

namespace {

// The list states each file's size, and a patch that rebuilds another size is refused before anything is written;
// letting the harness take more than one segment's worth would only spend the run on disk writes.
constexpr uint64_t LargestOutput = MaxDeltaSegmentBytes;

uint64_t Number(const std::string& bytes, size_t at)
{
    uint64_t value = 0;
    for (size_t i = 8; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The header alone, cut where its segment count says it ends, and the whole patch, as headers.
void ParseAsHeaders(const std::string& patch)
{
    CDeltaHeader header;
    std::string why;
    ParseDeltaHeader(patch, &header, &why);
    if (patch.size() < DeltaHeaderBytes)
        return;
    const int64_t count = DeltaSegmentCount(reinterpret_cast<const unsigned char*>(patch.data()));
    if (count >= 0)
        ParseDeltaHeader(patch.substr(0, DeltaHeaderBytes + static_cast<size_t>(count) * DeltaSegmentBytes), &header,
                         &why);
}

const std::string& EarlierPath()
{
    static const std::string path = [] {
        const std::string earlier = FuzzFolder().File("earlier");
        PutFile(earlier, DeltaEarlierFile());
        return earlier;
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string patch(reinterpret_cast<const char*>(data), size);
    ParseAsHeaders(patch);
    const std::string patchPath = FuzzFolder().File("patch"), outPath = FuzzFolder().File("rebuilt");
    PutFile(patchPath, patch);
    // As the list would state it; a length past the harness's bound is stated as 0, which the patch cannot match.
    const uint64_t stated = size >= DeltaHeaderBytes ? Number(patch, 16) : 0;
    const int64_t newLength = stated <= LargestOutput ? static_cast<int64_t>(stated) : 0;
    std::string why;
    if (ApplyDelta(EarlierPath(), patchPath, outPath, newLength, [] { return true; }, &why) &&
        FileLength(outPath) != newLength)
        std::abort(); // applied, yet not the length the patch was accepted for
    RemoveFile(outPath);
    return 0;
}
