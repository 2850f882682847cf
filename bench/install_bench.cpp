// What an install's durability costs per file: a plain rename beside the install that flushes the file's data
// and renames written through, on the same freshly written files in the program folder's disk.
// Usage: install_bench [files, default 200] [KiB per file, default 256]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/temp_dir.h"

namespace {

void WriteBytes(const std::string& path, size_t bytes, char fill)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string block(64 * 1024, fill);
    for (size_t done = 0; done < bytes; done += block.size())
        file.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - done)));
}

// Milliseconds per file for moving freshly written .tmp files onto their targets with the given move.
double PerFile(const CTempDir& dir, int files, size_t bytes, char fill,
               const std::function<bool(const std::string&, const std::string&)>& move)
{
    for (int i = 0; i < files; ++i)
        WriteBytes(dir.File("f" + std::to_string(i) + ".tmp"), bytes, fill);
    const auto start = std::chrono::steady_clock::now();
    bool moved = true;
    for (int i = 0; i < files; ++i) {
        const std::string target = dir.File("f" + std::to_string(i));
        moved = move(target + ".tmp", target) && moved;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!moved)
        std::printf("a move FAILED\n");
    return ms / files;
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 200;
    const size_t bytes = (argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 256) * 1024;
    const CTempDir dir(ExeDirectory());
    std::printf("%d files of %zu KiB, written just before they move (in %s)\n", files, bytes / 1024, dir.Path().c_str());
    for (int round = 1; round <= 2; ++round) {
        const double plain = PerFile(dir, files, bytes, 'a', MoveReplacing);
        const double durable = PerFile(dir, files, bytes, 'b', InstallReplacing);
        std::printf("round %d: rename %.3f ms per file, flushed install %.3f ms per file: %.3f ms more per file\n",
                    round, plain, durable, durable - plain);
    }
    return 0;
}
