// Delta patches of a game's packed data and of update.exe: patch size, time and peak memory to make and to apply
// one, beside zstd --patch-from and md5sum measured in the same run. Each step runs in a child process of its own,
// whose peak resident memory the system reports when it ends.
// Usage: delta_bench pak <folder>       writes earlier.pak and new.pak there (256 MiB, the same bytes every run)
//        delta_bench pair <name> <earlier> <new> <work folder> [level...]
//                                       one pair's figures, at each level given (default: the publisher's)
//        delta_bench make <earlier> <new> <patch> <level>, delta_bench apply <earlier> <patch> <out>: the steps
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "download/delta_apply.h"
#include "publisher/delta_maker.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t MiB = uint64_t{1} << 20;
constexpr uint64_t PakDataBytes = 256 * MiB;

// ---- the synthetic pak ----

// An entry of the pak: its name (kept when the entry is replaced) and the seed of its bytes.
struct CEntry {
    uint64_t Name;
    uint64_t Content;
    uint32_t Size;
};

uint64_t SplitMix(uint64_t* state)
{
    uint64_t mixed = (*state += 0x9e37'79b9'7f4a'7c15);
    mixed = (mixed ^ (mixed >> 30)) * 0xbf58'476d'1ce4'e5b9;
    mixed = (mixed ^ (mixed >> 27)) * 0x94d0'49bb'1331'11eb;
    return mixed ^ (mixed >> 31);
}

// Sizes spread evenly on a log scale from 16 KiB to 4 MiB: many small entries, most bytes in large ones.
uint32_t EntrySize(std::mt19937_64& random)
{
    std::uniform_real_distribution<double> scale(std::log(16.0 * 1024), std::log(4.0 * MiB));
    return static_cast<uint32_t>(std::exp(scale(random)));
}

std::vector<CEntry> EarlierEntries(std::mt19937_64& random, uint64_t* next)
{
    std::vector<CEntry> entries;
    for (uint64_t total = 0; total < PakDataBytes;) {
        const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(EntrySize(random), PakDataBytes - total));
        entries.push_back({*next, *next, size});
        ++*next;
        total += size;
    }
    return entries;
}

// The next version: 3 % of the entries replaced by new content of a new size, a few removed, and new entries of
// 1 % of the bytes inserted at random places; everything after the first change lies elsewhere than before.
std::vector<CEntry> NextEntries(std::vector<CEntry> entries, std::mt19937_64& random, uint64_t* next)
{
    const size_t replaced = entries.size() * 3 / 100;
    for (size_t i = 0; i < replaced; ++i) {
        CEntry& entry = entries[random() % entries.size()];
        entry.Content = (*next)++;
        entry.Size = EntrySize(random);
    }
    for (int i = 0; i < 4; ++i)
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(random() % entries.size()));
    for (uint64_t inserted = 0; inserted < PakDataBytes / 100;) {
        const CEntry entry{*next, *next, EntrySize(random)};
        ++*next;
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(random() % (entries.size() + 1)), entry);
        inserted += entry.Size;
    }
    return entries;
}

// A header (magic, entry count, the index's offset), the entries' bytes, then the index: name, offset and size
// of each entry. Entry bytes are noise from their seed, as compressed or encrypted game data is.
bool WritePak(const std::string& path, const std::vector<CEntry>& entries)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<uint64_t> index;
    uint64_t offset = 24;
    for (const CEntry& entry : entries) {
        index.insert(index.end(), {entry.Name, offset, entry.Size});
        offset += entry.Size;
    }
    const uint64_t header[3] = {0x4b41'505f'4b51'5f31, entries.size(), offset};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<uint64_t> block;
    for (const CEntry& entry : entries) {
        uint64_t state = entry.Content * 0x2545'f491'4f6c'dd1d + 1;
        block.resize((entry.Size + 7) / 8);
        for (uint64_t& word : block)
            word = SplitMix(&state);
        out.write(reinterpret_cast<const char*>(block.data()), entry.Size);
    }
    out.write(reinterpret_cast<const char*>(index.data()), static_cast<std::streamsize>(index.size() * 8));
    return static_cast<bool>(out.flush());
}

int MakePak(const std::string& folder)
{
    std::mt19937_64 random(20260216);
    uint64_t next = 1;
    const std::vector<CEntry> earlier = EarlierEntries(random, &next);
    const std::vector<CEntry> later = NextEntries(earlier, random, &next);
    fs::create_directories(folder);
    if (!WritePak(folder + "/earlier.pak", earlier) || !WritePak(folder + "/new.pak", later)) {
        std::fprintf(stderr, "cannot write the pak files in %s\n", folder.c_str());
        return 1;
    }
    std::printf("pak: %zu entries, next version %zu\n", earlier.size(), later.size());
    return 0;
}

// ---- the steps, each in a process of its own ----

int MakeStep(char** argv)
{
    CDeltaSettings settings;
    settings.Level = std::atoi(argv[5]);
    std::string error;
    if (!MakeDeltaWith(argv[2], argv[3], argv[4], nullptr, &error, settings)) {
        std::fprintf(stderr, "make: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int ApplyStep(char** argv)
{
    std::string why;
    if (!ApplyDelta(argv[2], argv[3], argv[4], -1, [] { return true; }, &why)) {
        std::fprintf(stderr, "apply: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

struct CRun {
    bool Ok = false;
    double Seconds = 0;
    double PeakMiB = 0;
};

// Runs a program to its end: its time, and its peak resident memory as the system counted it. Its output is
// dropped; with quiet, its messages too (zstd's advice at high levels).
CRun Run(const std::vector<std::string>& args, bool quiet = false)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    CRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    posix_spawn_file_actions_t silent;
    posix_spawn_file_actions_init(&silent);
    posix_spawn_file_actions_addopen(&silent, 1, "/dev/null", O_WRONLY, 0);
    if (quiet)
        posix_spawn_file_actions_addopen(&silent, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&child, argv[0], &silent, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&silent);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return run;
    run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool SameFiles(const std::string& a, const std::string& b)
{
    return Run({"cmp", "-s", a, b}).Ok;
}

double FileMiB(const std::string& path)
{
    std::error_code failure;
    return static_cast<double>(fs::file_size(path, failure)) / MiB;
}

std::string Share(double part, double whole)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", whole > 0 ? 100 * part / whole : 0.0);
    return text;
}

// The history zstd's command line needs for the pair: the larger file, as --patch-from sets it itself; at least
// what --long takes by default.
int LongLog(const std::string& earlier, const std::string& next)
{
    const double larger = std::max(FileMiB(earlier), FileMiB(next)) * MiB;
    int log = 27;
    while (log < 31 && std::ldexp(1.0, log) < larger)
        ++log;
    return log;
}

// One row: the patch against the new file, making it and applying it, and whether the result is the new file.
void Row(const std::string& label, const std::string& next, const std::string& patch, const std::string& out,
         const CRun& make, const CRun& apply)
{
    const double newMiB = FileMiB(next), patchMiB = FileMiB(patch);
    const char* verdict = !make.Ok ? "MAKE FAILED" : !apply.Ok ? "APPLY FAILED" : SameFiles(out, next) ? "rebuilt"
                                                                                                     : "REBUILT WRONG";
    std::printf("  %-32s patch %8.3f MiB (%s)  make %7.2f s, peak %4.0f MiB  apply %5.2f s = %4.0f MiB/s, "
                "peak %4.0f MiB  %s\n",
                label.c_str(), patchMiB, Share(patchMiB, newMiB).c_str(), make.Seconds, make.PeakMiB, apply.Seconds,
                apply.Seconds > 0 ? newMiB / apply.Seconds : 0.0, apply.PeakMiB, verdict);
    fs::remove(patch);
    fs::remove(out);
}

void Ours(const std::string& self, const std::string& earlier, const std::string& next, const std::string& work,
          int level)
{
    const std::string patch = work + "/ours.delta", out = work + "/ours.out";
    const CRun make = Run({self, "make", earlier, next, patch, std::to_string(level)});
    const CRun apply = make.Ok ? Run({self, "apply", earlier, patch, out}) : CRun();
    Row(level == 0 ? "ours, the publisher's levels" : "ours, level " + std::to_string(level), next, patch, out, make,
        apply);
}

// The level the publisher gives the pair's first frame, for zstd at the same level when the publisher chooses.
int PeerLevel(const std::string& earlier, const std::string& next)
{
    const double window = std::min(FileMiB(earlier), static_cast<double>(MaxDeltaWindowBytes) / MiB);
    const double segment = std::min(FileMiB(next), static_cast<double>(MaxDeltaSegmentBytes) / MiB);
    return DeltaLevelFor(static_cast<uint64_t>((window + segment) * MiB));
}

void Peer(const std::string& earlier, const std::string& next, const std::string& work, int level)
{
    const std::string patch = work + "/zstd.patch", out = work + "/zstd.out";
    const std::string from = "--patch-from=" + earlier, longLog = "--long=" + std::to_string(LongLog(earlier, next));
    const std::string levelFlag = "-" + std::to_string(level);
    const CRun make = Run({"zstd", "-q", "-f", "--ultra", levelFlag, longLog, from, next, "-o", patch}, true);
    const CRun apply = make.Ok ? Run({"zstd", "-q", "-f", "-d", longLog, from, patch, "-o", out}, true) : CRun();
    Row("zstd --patch-from " + levelFlag + " " + longLog, next, patch, out, make, apply);
}

int Pair(int argc, char** argv)
{
    const std::string name = argv[2], earlier = argv[3], next = argv[4], work = argv[5];
    std::vector<int> levels;
    for (int i = 6; i < argc; ++i)
        levels.push_back(std::atoi(argv[i]));
    if (levels.empty())
        levels.push_back(0);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const CRun md5 = Run({"md5sum", next});
    std::printf("%s: earlier %.2f MiB, new %.2f MiB; md5sum of the new file %.2f s = %.0f MiB/s\n", name.c_str(),
                FileMiB(earlier), FileMiB(next), md5.Seconds, md5.Seconds > 0 ? FileMiB(next) / md5.Seconds : 0.0);
    for (int level : levels) {
        Ours(self, earlier, next, work, level);
        Peer(earlier, next, work, level != 0 ? level : PeerLevel(earlier, next));
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pak" && argc == 3)
        return MakePak(argv[2]);
    if (command == "pair" && argc >= 6)
        return Pair(argc, argv);
    if (command == "make" && argc == 6)
        return MakeStep(argv);
    if (command == "apply" && argc == 5)
        return ApplyStep(argv);
    std::fprintf(stderr, "usage: delta_bench pak <folder> | pair <name> <earlier> <new> <work folder> [level...]\n");
    return 2;
}
