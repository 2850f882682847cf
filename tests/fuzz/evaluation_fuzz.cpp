// Fuzzes EvaluateManifest with the input as the file list. Run from a fresh folder: it tests, hashes, moves
// and deletes files beside the program, and must never touch anything outside that folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ui_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CWinUpdate& app = FuzzedApp();
    app.EvaluateManifest(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
