// Throughput of FileMd5Hex on a large file beside md5sum on the same file, and the hashing's peak memory.
// Usage: md5_bench [size in MiB, default 512]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "support/file_digest.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One block is reused for the whole file, so the writer's own buffer stays at 1 MiB whatever the
// size and hardly raises the peak memory read later.
void WriteLargeFile(const std::string& path, long mebibytes)
{
    std::vector<char> block(1 << 20);
    // Only the low byte of the shifted product is kept: i = 1 gives 158, i = 2 gives 316, stored
    // as 60.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 2654435761u >> 24);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (long i = 0; i < mebibytes; ++i) {
        block[0] = static_cast<char>(i);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const long mebibytes = argc > 1 ? std::atol(argv[1]) : 512;
    const std::string path = "/tmp/md5_bench.bin";
    WriteLargeFile(path, mebibytes);
    std::system(("cat " + path + " > /dev/null").c_str()); // both readers start from a warm page cache

    // ru_maxrss is a high-water mark that never falls, so hashing shows only where it exceeds this
    // first reading; RUSAGE_SELF leaves md5sum's process out.
    rusage before;
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    const std::string digest = FileMd5Hex(path);
    const double ours = Seconds(start);
    rusage after;
    getrusage(RUSAGE_SELF, &after);

    start = std::chrono::steady_clock::now();
    // This time includes starting a shell and md5sum, which weighs more the smaller the file.
    const int status = std::system(("md5sum " + path + " > /tmp/md5_bench.sum").c_str());
    const double theirs = Seconds(start);
    std::ifstream sum("/tmp/md5_bench.sum");
    std::string reference;
    // Extraction stops at the blank after the digest, so the file name md5sum prints stays out.
    sum >> reference;

    std::printf("file: %ld MiB\n", mebibytes);
    std::printf("FileMd5Hex: %.1f MiB/s (%s)\n", mebibytes / ours, digest.c_str());
    std::printf("md5sum:     %.1f MiB/s (%s)%s\n", mebibytes / theirs, reference.c_str(), status ? " failed" : "");
    // With equal bytes the throughput ratio is the inverse of the times: ours 2 s and theirs 1 s
    // print 0.50.
    std::printf("ratio FileMd5Hex/md5sum throughput: %.2f\n", theirs / ours);
    std::printf("peak memory of the process: %ld KiB (before hashing: %ld KiB)\n", after.ru_maxrss, before.ru_maxrss);
    std::printf("digests %s\n", digest == reference ? "agree" : "DIFFER");
    std::remove(path.c_str());
    return digest == reference ? 0 : 1;
}
