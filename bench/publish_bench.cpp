// Time and peak memory of publishing a release of many small files, at a tenth of the count and at the full count,
// and the answer's size plain and gzipped.
// Usage: publish_bench [file count, default 100000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "publisher/release.h"
#include "publisher/site_staging.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const size_t FileBytes = 512;
const char* const BaseUrl = "http://updates.example:7777/files";

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakKiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Three folder levels with a hundred files in each folder; every file's content differs, so do the digests.
void MakeRelease(const fs::path& root, long count)
{
    std::string content(FileBytes, 'x');
    for (long i = 0; i < count; ++i) {
        const fs::path folder = root / ("pack" + std::to_string(i / 10000)) /
                                ("group" + std::to_string(i / 1000 % 10)) / ("set" + std::to_string(i / 100 % 10));
        if (i % 100 == 0)
            fs::create_directories(folder);
        const std::string number = std::to_string(i);
        content.replace(0, number.size(), number);
        std::ofstream(folder / ("asset_" + number + ".dat"), std::ios::binary)
            .write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

// ScanRelease, BuildAnswer and LayOutRelease on a fresh release; false when a step fails.
bool Measure(long count)
{
    CTempDir dir;
    const fs::path release = fs::path(dir.Path()) / "release";
    MakeRelease(release, count);
    std::system("sync");

    const long before = PeakKiB();
    auto start = std::chrono::steady_clock::now();
    const std::vector<CReleaseFile> files = ScanRelease(release.string(), nullptr);
    const double scan = Seconds(start);
    start = std::chrono::steady_clock::now();
    const std::string answer = BuildAnswer(files, BaseUrl, {});
    const double build = Seconds(start);
    start = std::chrono::steady_clock::now();
    std::string error;
    const bool laidOut = LayOutRelease(release.string(), files, answer, BaseUrl, dir.File("site"), &error);
    const double layOut = Seconds(start);
    const long peak = PeakKiB();

    std::printf("%ld files of %zu bytes:\n", count, FileBytes);
    std::printf("  ScanRelease   %7.3f s (%.1f MiB hashed)\n", scan, count * FileBytes / 1048576.0);
    std::printf("  BuildAnswer   %7.3f s (answer %zu bytes%s)\n", build, answer.size(),
                !AnswerRefusal(files.size(), answer.size()).empty() ? ", over the updater's limit: publish refuses it" : "");
    std::printf("  LayOutRelease %7.3f s%s%s\n", layOut, laidOut ? "" : " FAILED: ", error.c_str());
    // What a server with precompressed files sends the updater instead, and the link each needs for the check's
    // 15 seconds.
    std::error_code failure;
    const uintmax_t gzipped = fs::file_size(fs::path(dir.File("site")) / "get" / "update" / "patch.gz", failure);
    if (!failure)
        std::printf("  patch.gz      %ju bytes (%.0f %% of the answer); in 15 s: %.1f Mbit/s plain, %.1f gzipped\n",
                    gzipped, 100.0 * static_cast<double>(gzipped) / static_cast<double>(answer.size()),
                    static_cast<double>(answer.size()) * 8 / 15e6, static_cast<double>(gzipped) * 8 / 15e6);
    std::printf("  peak memory of the process: %ld KiB (before: %ld KiB)\n", peak, before);
    return laidOut && files.size() == static_cast<size_t>(count);
}

} // namespace

int main(int argc, char** argv)
{
    const long count = argc > 1 ? std::atol(argv[1]) : 100000;
    if (count < 10) {
        std::fprintf(stderr, "usage: publish_bench [file count of at least 10, default 100000]\n");
        return 2;
    }
    // The smaller run goes first: the peak only ever grows, so the larger run's figure is its own.
    const bool small = Measure(count / 10);
    const bool full = Measure(count);
    return small && full ? 0 : 1;
}
