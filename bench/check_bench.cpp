// The file-list evaluation on a client folder of about 1 GiB in 200 files beside md5sum over the same files, with
// a warm page cache: the median of several runs, the ratio of the two times and the evaluation's peak memory.
// Usage: check_bench [runs, default 5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/file_digest.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"

namespace {

const size_t MiB = size_t{1} << 20;

struct CClientFile {
    std::string Name;
    size_t Size;
    std::string Md5;
    size_t StaleTempSize; // 0: no .tmp beside it
};

// 4 files of 150 MiB and 17 of 20 MiB spread through the list, 179 of 4 KiB to 1 MiB, and a partial download
// of 1 MiB left beside every tenth file: about 1 GiB to hash.
std::vector<CClientFile> Layout()
{
    std::vector<CClientFile> files;
    for (size_t i = 0; i < 200; ++i) {
        const size_t size = i % 50 == 10 ? 150 * MiB : i % 12 == 5 ? 20 * MiB : (i * 7919 % 1024 + 4) << 10;
        files.push_back({"file" + std::to_string(i) + ".pak", size, std::string(), i % 10 == 3 ? MiB : 0});
    }
    return files;
}

// Writes size bytes of content that differs from file to file, and returns its digest.
std::string WriteContent(const std::string& path, size_t size, size_t seed)
{
    std::vector<char> block(MiB);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>((i + seed) * 2654435761u >> 24);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    CMd5Stream md5;
    for (size_t done = 0; done < size; done += block.size()) {
        block[0] = static_cast<char>(done / MiB + seed);
        const size_t part = std::min(block.size(), size - done);
        out.write(block.data(), static_cast<std::streamsize>(part));
        md5.Put(block.data(), part);
    }
    return md5.HexDigest();
}

std::string FileList(const std::vector<CClientFile>& files, const std::string& folder)
{
    std::string list = R"({"File":[)";
    for (size_t i = 0; i < files.size(); ++i)
        list += std::string(i ? "," : "") + R"({"MD5":")" + files[i].Md5 + R"(","Url":"http://x/)" + files[i].Name +
                R"(","Name":")" + files[i].Name + R"(","Path":")" + folder + "/" + files[i].Name + R"(","Update":0})";
    return list + "]}";
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lowers the kernel's peak mark to the present resident size, so that the next reading covers one phase.
void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// VmHWM or VmRSS from /proc/self/status, in MiB.
double StatusMiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::atof(line.c_str() + field.size() + 1) / 1024.0;
    return 0;
}

// The processor time the process has used so far, in user and in system mode.
void ProcessorSeconds(double* user, double* system)
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    *user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    *system = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 5);
    CTempDir dir(ExeDirectory());
    std::vector<CClientFile> files = Layout();
    std::string sumInputs, listedInputs;
    size_t listedBytes = 0, tempBytes = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].Md5 = WriteContent(dir.File(files[i].Name), files[i].Size, i);
        listedInputs += dir.File(files[i].Name) + "\n";
        listedBytes += files[i].Size;
        tempBytes += files[i].StaleTempSize;
    }
    sumInputs = listedInputs;
    for (const CClientFile& file : files)
        if (file.StaleTempSize)
            sumInputs += dir.File(file.Name) + ".tmp\n";
    std::ofstream(dir.File("all.txt")) << sumInputs;
    std::ofstream(dir.File("listed.txt")) << listedInputs;
    const std::string list = FileList(files, dir.Name());
    std::printf("client: %zu files, %.0f MiB, and %.0f MiB of stale .tmp beside %zu of them; list of %zu bytes\n",
                files.size(), static_cast<double>(listedBytes) / MiB, static_cast<double>(tempBytes) / MiB,
                static_cast<size_t>(std::count_if(files.begin(), files.end(),
                                                  [](const CClientFile& f) { return f.StaleTempSize > 0; })),
                list.size());

    CUiSession session;
    CWinUpdate app{"http://127.0.0.1:1"};
    CStatusRecorder recorder{app};
    std::vector<double> checks, sums, listedSums, oneThread, peaks, users, systems;
    bool correct = true;
    for (int run = 0; run < runs; ++run) {
        // The evaluation removes the stale .tmp files of current files: they are put back for every run.
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].StaleTempSize)
                WriteContent(dir.File(files[i].Name) + ".tmp", files[i].StaleTempSize, i + 1);
        sync();
        std::system(("xargs -a " + dir.File("all.txt") + " -d '\\n' cat > /dev/null").c_str()); // a warm cache
        ResetPeakRss();
        const double before = StatusMiB("VmRSS");
        int result = -2;
        double user0, system0, user1, system1;
        ProcessorSeconds(&user0, &system0);
        checks.push_back(Seconds([&] { result = app.EvaluateManifest(list); }));
        ProcessorSeconds(&user1, &system1);
        users.push_back(user1 - user0);
        systems.push_back(system1 - system0);
        peaks.push_back(StatusMiB("VmHWM"));
        correct = correct && result == 0 && !PathExists(dir.File(files[3].Name) + ".tmp");
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i].StaleTempSize)
                WriteContent(dir.File(files[i].Name) + ".tmp", files[i].StaleTempSize, i + 1);
        sums.push_back(Seconds([&] {
            std::system(("xargs -a " + dir.File("all.txt") + " -d '\\n' md5sum > /dev/null").c_str());
        }));
        listedSums.push_back(Seconds([&] {
            std::system(("xargs -a " + dir.File("listed.txt") + " -d '\\n' md5sum > /dev/null").c_str());
        }));
        oneThread.push_back(Seconds([&] {
            for (const CClientFile& file : files)
                correct = correct && FileMd5Hex(dir.File(file.Name)) == file.Md5;
        }));
        std::printf("run %d: check %.3f s (processor %.3f s user, %.3f s system; peak %.1f MiB, %.1f MiB before), "
                    "md5sum %.3f s (listed files alone %.3f s), FileMd5Hex file after file %.3f s\n",
                    run + 1, checks.back(), users.back(), systems.back(), peaks.back(), before, sums.back(),
                    listedSums.back(), oneThread.back());
        std::fflush(stdout);
    }
    const double check = Median(checks), sum = Median(sums), listedSum = Median(listedSums);
    std::printf("median of %d runs: check %.3f s (%.0f MiB/s; processor %.3f s user, %.3f s system), md5sum %.3f s, "
                "listed files alone %.3f s, one thread %.3f s\n", runs, check,
                static_cast<double>(listedBytes) / MiB / check, Median(users), Median(systems), sum, listedSum,
                Median(oneThread));
    std::printf("ratio check/md5sum: %.2f (listed files alone: %.2f); peak memory of the check: %.1f MiB "
                "(highest %.1f)\n", check / sum, check / listedSum, Median(peaks),
                *std::max_element(peaks.begin(), peaks.end()));
    std::printf("results %s\n", correct ? "as expected" : "UNEXPECTED");
    return correct ? 0 : 1;
}
