// Fuzzes what a file list says beside its files, as the check reads it: the expiry (ReadListExpiry, ReadUtcText),
// the release line and rollout (ReadListRouting), and each file's patches and the files that left the release,
// which the evaluation reads over a player's folder of release 2 put back before each input.
// Run from a fresh folder: the evaluation works on files beside the program.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "check/list_expiry.h"
#include "check/list_routing.h"
#include "check/manifest_evaluation.h"
#include "check/signed_list.h"
#include "fuzz/fixture_files.h"
#include "fuzz/fuzz_folder.h"
#include "notify/windowless_lists.h"
#include "support/program_path.h"

namespace {

// The evaluation moves, removes and queues the files: each input finds the same folder.
void PutPlayerFolder()
{
    static const CFixtureRelease files = FixturePlayerFolder();
    for (const CFixtureFile& file : files) {
        const std::string path = ProgramFilePath(file.Path);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
        PutFile(path, file.Bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string list(reinterpret_cast<const char*>(data), size);
    int64_t expires = 0;
    std::string written;
    // The keyed updater's lists state their expiry; the others do not.
    const bool signedList = ReadListExpiry(list, &expires, &written);
    ListExpiryRefusal(list);
    CListRouting routing;
    if (ReadListRouting(list, &routing) && routing.HasRollout)
        RolloutListUrl("http://127.0.0.1:1/get/update/patch", routing.RolloutRelease);

    static CWindowlessLists windowless;
    windowless.DownloadList.clear();
    windowless.DeferredFilePaths.clear();
    windowless.RemovedFiles.clear();
    PutPlayerFolder();
    EvaluateFileList(windowless.Notify, list, signedList);
    return 0;
}
