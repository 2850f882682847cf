// Fuzzes the reading of the updater's field reports as update-publish report does it: the input as a log file,
// plain or gzip (CLogLines), its format told from its first lines (CLogReader), each line read in that format
// and in the two others' line forms (ReadAccessEntry, ReadS3AccessEntry; a W3C log's records by its #Fields:
// columns), and each request target as a report (ReadRunReportTarget).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "publisher/log_reader.h"
#include "publisher/s3_access_log.h"
#include "support/run_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = FuzzFolder().File("access.log");
    PutFile(path, std::string(reinterpret_cast<const char*>(data), size));
    CLogReader log;
    std::string error, line;
    if (!log.Open(path, &error))
        return 0;
    while (log.Next(&line)) {
        CAccessEntry entry;
        CRunReport report;
        if (log.Read(line, &entry))
            ReadRunReportTarget(entry.Target, &report);
        // A file is read in one format; every line meets the line readers of the others too.
        ReadAccessEntry(line, &entry);
        ReadS3AccessEntry(line, &entry);
    }
    return 0;
}
