// The releases of the scale benchmark (tools/bench-scale.sh): a game's folder of many small files and some large
// paks in nested folders, a few of them named in Chinese, its next release with a share of the files changed, and
// a comparison of two folders byte for byte.
// Usage: scale_release make <folder> <files> <MiB in all> [seed]
//        scale_release change <from> <to> <percent of the files> [seed]   (the rest hard links into <from>)
//        scale_release same <release> <installed folder>                  (exit 1 when a file differs or is missing)
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const int FilesPerFolder = 100;
const int FoldersPerGroup = 10;
// A release's top folders: two of them named in Chinese, as a studio in code page 936 names its own.
const char* const Areas[] = {"data", "textures", "sound", "scripts", "maps", "ui", "角色", "effects", "models",
                             "场景资料", "video", "locale"};
const int AreaCount = static_cast<int>(sizeof(Areas) / sizeof(Areas[0]));
// The share of the bytes in small files; the paks hold the rest.
const double SmallShare = 0.45;
const int BlockBytes = 1 << 20;
const char* const EditedPak = "paks/pak001.pak";

// splitmix64: fast and good enough for incompressible content and the sizes' draws.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : State(seed) {}
    uint64_t Next()
    {
        uint64_t z = (State += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
    void Fill(char* bytes, size_t size)
    {
        size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const uint64_t word = Next();
            std::memcpy(bytes + i, &word, 8);
        }
        for (const uint64_t word = Next(); i < size; ++i)
            bytes[i] = static_cast<char>(word >> (8 * (i % 8)));
    }

private:
    uint64_t State;
};

bool WriteAll(int descriptor, const char* bytes, size_t size)
{
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// A file of size bytes of the generator's content.
bool WriteRandomFile(const fs::path& path, uint64_t size, CRandom& random, std::vector<char>& block)
{
    const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (descriptor < 0)
        return false;
    bool ok = true;
    for (uint64_t left = size; ok && left > 0;) {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        random.Fill(block.data(), part);
        ok = WriteAll(descriptor, block.data(), part);
        left -= part;
    }
    return close(descriptor) == 0 && ok;
}

// The relative path of small file i: area/groupNN/setNN/name, a hundred files a folder.
std::string SmallPath(long i)
{
    const long folder = i / FilesPerFolder;
    const int area = static_cast<int>(folder % AreaCount);
    const long inArea = folder / AreaCount;
    char group[32], set[32];
    std::snprintf(group, sizeof(group), "group%03ld", inArea / FoldersPerGroup);
    std::snprintf(set, sizeof(set), "set%02ld", inArea % FoldersPerGroup);
    static const char* const Kinds[] = {".dat", ".png", ".lua", ".ogg", ".txt", ".bin"};
    char name[64];
    const bool chinese = area == 6 || area == 9;
    std::snprintf(name, sizeof(name), "%s_%06ld%s", chinese ? "资源" : "asset", i, Kinds[i % 6]);
    return std::string(Areas[area]) + "/" + group + "/" + set + "/" + name;
}

int Make(const fs::path& root, long files, double mib, uint64_t seed)
{
    const uint64_t total = static_cast<uint64_t>(mib * 1048576.0);
    const long paks = std::max(4L, files / 2500);
    const long small = files - paks;
    if (small < 1 || total < static_cast<uint64_t>(files) * 64) {
        std::fprintf(stderr, "scale_release: %ld files need more than %.0f MiB\n", files, mib);
        return 2;
    }
    // Small files log-uniform from a to 64a, a chosen so that they hold their share of the bytes.
    const double mean = SmallShare * static_cast<double>(total) / static_cast<double>(small);
    const double low = mean * std::log(64.0) / 63.0;
    CRandom random(seed);
    std::vector<char> block(BlockBytes);
    uint64_t smallBytes = 0;
    for (long i = 0; i < small; ++i) {
        const fs::path path = root / SmallPath(i);
        if (i % FilesPerFolder == 0)
            fs::create_directories(path.parent_path());
        const auto size = static_cast<uint64_t>(low * std::exp(random.Unit() * std::log(64.0)));
        if (!WriteRandomFile(path, size, random, block)) {
            std::fprintf(stderr, "scale_release: cannot write %s\n", path.c_str());
            return 1;
        }
        smallBytes += size;
    }
    // The paks share the rest, each within half its mean either way.
    const uint64_t rest = total > smallBytes ? total - smallBytes : static_cast<uint64_t>(paks) << 20;
    std::vector<double> weights(static_cast<size_t>(paks));
    double weightSum = 0;
    for (double& weight : weights)
        weightSum += (weight = 0.5 + random.Unit());
    fs::create_directories(root / "paks");
    uint64_t pakBytes = 0;
    for (long p = 0; p < paks; ++p) {
        const auto size = static_cast<uint64_t>(static_cast<double>(rest) * weights[static_cast<size_t>(p)] / weightSum);
        char name[32];
        std::snprintf(name, sizeof(name), "pak%03ld.pak", p);
        if (!WriteRandomFile(root / "paks" / name, size, random, block)) {
            std::fprintf(stderr, "scale_release: cannot write a pak\n");
            return 1;
        }
        pakBytes += size;
    }
    std::printf("files %ld bytes %llu small %ld small_bytes %llu paks %ld pak_bytes %llu folders %ld\n", files,
                static_cast<unsigned long long>(smallBytes + pakBytes), small,
                static_cast<unsigned long long>(smallBytes), paks, static_cast<unsigned long long>(pakBytes),
                (small + FilesPerFolder - 1) / FilesPerFolder + 1);
    return 0;
}

// The release's files, relative, in a stable order.
std::vector<std::string> ReleaseFiles(const fs::path& root)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(fs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

// A copy of from with a few blocks of 4 KiB rewritten, as an edited pak is: its patch is small.
bool WriteEdited(const fs::path& from, const fs::path& to, CRandom& random, std::vector<char>& block)
{
    std::error_code error;
    if (!fs::copy_file(from, to, error))
        return false;
    const uint64_t size = fs::file_size(to);
    const int descriptor = open(to.c_str(), O_WRONLY);
    if (descriptor < 0)
        return false;
    bool ok = true;
    for (int edit = 0; ok && edit < 8 && size > 4096; ++edit) {
        random.Fill(block.data(), 4096);
        const auto at = static_cast<off_t>(random.Next() % (size - 4096));
        ok = pwrite(descriptor, block.data(), 4096, at) == 4096;
    }
    return close(descriptor) == 0 && ok;
}

// The next release: percent of the files changed, chosen at random, and one pak always (an update seldom leaves
// them all). Files of 1 MiB and more are edited in a few places (they arrive as patches), smaller ones replaced
// whole by new content of about their size; every other file is a hard link to the earlier release's; the
// changed paths are listed in <to>.changed.
int Change(const fs::path& from, const fs::path& to, double percent, uint64_t seed)
{
    CRandom random(seed);
    std::vector<char> block(BlockBytes);
    long edited = 0, replaced = 0;
    uint64_t changedBytes = 0, allBytes = 0;
    const std::vector<std::string> files = ReleaseFiles(from);
    FILE* list = std::fopen((to.string() + ".changed").c_str(), "w");
    for (const std::string& relative : files) {
        const fs::path source = from / relative, target = to / relative;
        fs::create_directories(target.parent_path());
        const uint64_t size = fs::file_size(source);
        allBytes += size;
        bool ok = true;
        const bool changed = random.Unit() * 100.0 < percent || relative == EditedPak;
        if (!changed) {
            ok = link(source.c_str(), target.c_str()) == 0;
        } else if (size >= static_cast<uint64_t>(BlockBytes)) {
            ok = WriteEdited(source, target, random, block);
            ++edited;
            changedBytes += size;
        } else {
            const auto newSize = static_cast<uint64_t>(static_cast<double>(size) * (0.9 + 0.2 * random.Unit())) + 1;
            ok = WriteRandomFile(target, newSize, random, block);
            ++replaced;
            changedBytes += newSize;
        }
        if (!ok) {
            std::fprintf(stderr, "scale_release: cannot write %s\n", target.c_str());
            return 1;
        }
        if (changed && list)
            std::fprintf(list, "%s\n", relative.c_str());
    }
    if (list)
        std::fclose(list);
    std::printf("files %zu bytes %llu changed %ld changed_bytes %llu edited %ld replaced %ld\n", files.size(),
                static_cast<unsigned long long>(allBytes), edited + replaced,
                static_cast<unsigned long long>(changedBytes), edited, replaced);
    return 0;
}

bool SameBytes(const fs::path& a, const fs::path& b, std::vector<char>& left, std::vector<char>& right)
{
    std::error_code error;
    const auto size = fs::file_size(a, error);
    if (error || fs::file_size(b, error) != size || error)
        return false;
    const int first = open(a.c_str(), O_RDONLY), second = open(b.c_str(), O_RDONLY);
    bool same = first >= 0 && second >= 0;
    for (uint64_t rest = size; same && rest > 0;) {
        const auto part = static_cast<size_t>(std::min<uint64_t>(rest, left.size()));
        same = read(first, left.data(), part) == static_cast<ssize_t>(part) &&
               read(second, right.data(), part) == static_cast<ssize_t>(part) &&
               std::memcmp(left.data(), right.data(), part) == 0;
        rest -= part;
    }
    if (first >= 0)
        close(first);
    if (second >= 0)
        close(second);
    return same;
}

int Same(const fs::path& release, const fs::path& installed)
{
    std::vector<char> left(BlockBytes), right(BlockBytes);
    long checked = 0, wrong = 0;
    for (const std::string& relative : ReleaseFiles(release)) {
        ++checked;
        if (SameBytes(release / relative, installed / relative, left, right))
            continue;
        if (++wrong <= 5)
            std::printf("differs or missing: %s\n", relative.c_str());
    }
    std::printf("same %ld of %ld files\n", checked - wrong, checked);
    return wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "make" && (argc == 5 || argc == 6))
        return Make(argv[2], std::atol(argv[3]), std::atof(argv[4]), argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 1);
    if (command == "change" && (argc == 5 || argc == 6))
        return Change(argv[2], argv[3], std::atof(argv[4]), argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 2);
    if (command == "same" && argc == 4)
        return Same(argv[2], argv[3]);
    std::fprintf(stderr, "usage: scale_release make <folder> <files> <MiB> [seed] | change <from> <to> <percent> [seed]"
                         " | same <release> <installed>\n");
    return 2;
}
