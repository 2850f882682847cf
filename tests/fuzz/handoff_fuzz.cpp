// Fuzzes update.kq as both sides of the self-update read it: the updater's start (ReadyHandOff) and the client's
// component (CompleteUpdateHandOff), each finding the record beside update.exe and its verified new copy.
// Run from a fresh folder: both work on the files beside the program, which they rewrite, rename and remove.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/pending_hand_off.h"
#include "fuzz/fixture_files.h"
#include "fuzz/fuzz_folder.h"
#include "handoff/update_handoff.h"
#include "platform/module_path.h"

namespace {

void PutHandOff(const std::string& folder, const std::string& record)
{
    PutFile(folder + "/update.exe", HandOffOldCopy());
    PutFile(folder + "/update.exe.tmp", HandOffNewCopy());
    PutFile(folder + "/update.kq", record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string record(reinterpret_cast<const char*>(data), size);
    const std::string folder = ExeDirectory();
    PutHandOff(folder, record);
    ReadyHandOff();
    PutHandOff(folder, record);
    // Not a moment's wait for the process the record names: it is whichever process has that id now.
    CompleteUpdateHandOff(folder.c_str(), 0);
    return 0;
}
