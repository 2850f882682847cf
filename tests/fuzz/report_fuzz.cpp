// Fuzzes the reading of the updater's field reports as update-publish report does it: the input as an access
// log, plain or gzip (CLogLines), each line in nginx's combined form (ReadAccessEntry, ReadLogTime) and each
// request target as a report (ReadRunReportTarget).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "publisher/access_log.h"
#include "support/run_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzFolder().File("access.log");
    PutFile(path, std::string(reinterpret_cast<const char*>(data), size));
    CLogLines lines;
    std::string error, line;
    if (!lines.Open(path, &error))
        return 0;
    while (lines.Next(&line)) {
        CAccessEntry entry;
        CRunReport report;
        if (ReadAccessEntry(line, &entry))
            ReadRunReportTarget(entry.Target, &report);
    }
    return 0;
}
