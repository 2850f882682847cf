// Fuzzes the check's handling of a fetched answer: the envelope test and the evaluation it leads to.
// Run from a fresh folder: the evaluation works on files beside the program.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/ui_fixture.h"
#include "ui/worker_threads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CWinUpdate& app = FuzzedApp();
    ReportCheckAnswer(&app, true, std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
