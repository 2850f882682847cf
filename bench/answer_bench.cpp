// The check's answer handling at scale: ReportCheckAnswer on answers of many realistic records, with the time
// per file and the peak memory, each size in child processes of its own so that each peak is its own.
// Last, the densest answer the cap admits. Under `prlimit --as=2147483648` it shows what fits the 2 GiB of a
// 32-bit program. Usage: answer_bench [record counts, default 10000 100000 500000]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check/update_check.h"
#include "platform/file_system.h"
#include "platform/module_path.h"
#include "support/json_document.h"
#include "support/status_recorder.h"
#include "support/temp_dir.h"
#include "support/ui_session.h"
#include "ui/worker_threads.h"

namespace {

const int PackCount = 40;
const int SetCount = 25;
const double MiB = 1024.0 * 1024.0;

double PeakRssMiB()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Lowers the kernel's peak mark to the present resident size, so that the next reading covers one phase.
void ResetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Bytes the heap has handed out and not yet taken back.
double HeapInUseMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / MiB;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folders the records point into, so that each lookup walks real folders and misses only the file.
void MakeFolders(const CTempDir& root)
{
    MakeDirectory(root.File("data"));
    for (int pack = 0; pack < PackCount; ++pack) {
        const std::string packFolder = root.File("data") + PathSeparator + "pack" + std::to_string(pack);
        MakeDirectory(packFolder);
        for (int set = 0; set < SetCount; ++set)
            MakeDirectory(packFolder + PathSeparator + "set" + std::to_string(set));
    }
}

// A digest-like text of 32 hexadecimal digits that differs from record to record.
std::string Digest(unsigned i)
{
    char digits[33];
    unsigned long long a = i * 0x9E3779B97F4A7C15ull, b = (i + 1) * 0xC2B2AE3D27D4EB4Full;
    std::snprintf(digits, sizeof digits, "%016llx%016llx", a, b);
    return digits;
}

// The answer the publisher would write for count files under folder, none of which exists yet.
std::string BuildAnswer(int count, const std::string& folder)
{
    std::string answer = R"({"BaseRequest":{"success":1},"ResultData":{"File":[)";
    answer.reserve(static_cast<size_t>(count) * 256 + 128); // no growth copies before the handling starts
    for (int i = 0; i < count; ++i) {
        const std::string name = "file" + std::to_string(i) + ".pak";
        const std::string pack = "pack" + std::to_string(i % PackCount);
        const std::string set = "set" + std::to_string(i / PackCount % SetCount);
        answer += (i ? ",{" : "{") + std::string(R"("MD5":")") + Digest(static_cast<unsigned>(i)) +
                  R"(","Url":"http://update.example.com:7777/files/data/)" + pack + "/" + set + "/" + name +
                  R"(","Name":")" + name + R"(","Path":")" + folder + R"(\\data\\)" + pack + R"(\\)" + set +
                  R"(\\)" + name + R"(","Update":0})";
    }
    answer += "]}}"; // in place: answer + "]}}" would copy it and double the copy's capacity
    return answer;
}

// An application whose window handles the status messages on this thread, as in the tests.
struct CHeadlessApp {
    CUiSession Session;
    CWinUpdate App{"http://127.0.0.1:1"};
    CStatusRecorder Recorder{App};

    bool QueuedAll(int count) const
    {
        const std::vector<std::string> summary = Recorder.Summary();
        return !summary.empty() && summary.back() == "2:1" && App.DownloadList.size() == static_cast<size_t>(count);
    }
};

// The real handling, ReportCheckAnswer with the answer moved in: time and peak of the whole process.
bool MeasureHandling(int count, const CTempDir& dir)
{
    std::string answer = BuildAnswer(count, dir.Name());
    const double answerMiB = static_cast<double>(answer.size()) / MiB;
    CHeadlessApp headless;
    const double heapBefore = HeapInUseMiB() - static_cast<double>(answer.capacity()) / MiB;
    const double peakBefore = PeakRssMiB();
    const double seconds = Seconds([&] { ReportCheckAnswer(&headless.App, true, std::move(answer)); });
    const double peak = PeakRssMiB(), listMiB = HeapInUseMiB() - heapBefore;
    std::printf("%7d files: answer %6.1f MiB (%.0f B/file), %5.2f us/file, peak RSS %6.1f MiB (%.1f times the "
                "answer; %.1f MiB before), download list %.1f MiB (%.0f B/file)%s\n",
                count, answerMiB, answerMiB * MiB / count, seconds * 1e6 / count, peak, peak / answerMiB, peakBefore,
                listMiB, listMiB * MiB / count, headless.QueuedAll(count) ? "" : "  UNEXPECTED RESULT");
    return headless.QueuedAll(count);
}

// The same steps one at a time, with the check's own parts: the heap held after each and each one's peak.
void PrintPhase(const char* name, double seconds, int count, double heapMiB)
{
    std::printf("    %-44s %5.2f us/file, peak RSS %6.1f MiB, heap held after %6.1f MiB\n", name,
                seconds * 1e6 / count, PeakRssMiB(), heapMiB);
}

bool MeasurePhases(int count, const CTempDir& dir)
{
    CHeadlessApp headless;
    const double baseline = HeapInUseMiB();
    std::string answer = BuildAnswer(count, dir.Name());
    auto envelope = std::make_unique<CJsonDocument>();
    ResetPeakRss();
    double seconds = Seconds([&] { envelope->Parse(answer); });
    PrintPhase("parse: answer text + envelope document", seconds, count, HeapInUseMiB() - baseline);
    std::string().swap(answer);
    std::string fileList;
    ResetPeakRss();
    seconds = Seconds([&] { fileList = envelope->GetString("/ResultData"); });
    PrintPhase("take: envelope document + file list text", seconds, count, HeapInUseMiB() - baseline);
    envelope.reset();
    ResetPeakRss();
    seconds = Seconds([&] { headless.App.EvaluateManifest(std::move(fileList)); });
    PrintPhase("evaluate: list text + document + queue", seconds, count, HeapInUseMiB() - baseline);
    return headless.App.DownloadList.size() == static_cast<size_t>(count);
}

// The answer with the most JSON values a capped text can hold, one-digit numbers: the parsed document's
// worst case per byte of answer, whatever the server sends.
bool MeasureDensest()
{
    std::string answer = R"({"BaseRequest":{"success":1},"ResultData":[0)";
    answer.reserve(MaxCheckAnswerBytes);
    while (answer.size() + 4 <= MaxCheckAnswerBytes)
        answer += ",0";
    answer += "]}";
    const double answerMiB = static_cast<double>(answer.size()) / MiB;
    CHeadlessApp headless;
    const double peakBefore = PeakRssMiB();
    const double seconds = Seconds([&] { ReportCheckAnswer(&headless.App, true, std::move(answer)); });
    std::printf("densest answer at the cap: %.1f MiB, %.2f s, peak RSS %.1f MiB (%.1f times the answer; %.1f MiB "
                "before)\n", answerMiB, seconds, PeakRssMiB(), PeakRssMiB() / answerMiB, peakBefore);
    return true;
}

enum class CMeasure { Handling, Phases, Densest };

// One measurement, in this (child) process.
int Run(int count, CMeasure measure)
{
    CTempDir dir(ExeDirectory());
    MakeFolders(dir);
    const bool expected = measure == CMeasure::Densest  ? MeasureDensest()
                          : measure == CMeasure::Phases ? MeasurePhases(count, dir)
                                                        : MeasureHandling(count, dir);
    std::fflush(stdout);
    return expected ? 0 : 1;
}

bool RunInChild(int count, CMeasure measure)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
        _exit(Run(count, measure));
    int status = 0;
    const bool passed = child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
                        WEXITSTATUS(status) == 0;
    const std::string label = measure == CMeasure::Densest ? "densest answer" : std::to_string(count) + " files";
    if (!passed && WIFSIGNALED(status))
        std::printf("%s: the process died of signal %d (%s)\n", label.c_str(), WTERMSIG(status),
                    strsignal(WTERMSIG(status)));
    else if (!passed)
        std::printf("%s: FAILED\n", label.c_str());
    return passed;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts = {10000, 100000, 500000};
    std::printf("cap on the answer: %.0f MiB; the files are absent, so every record is queued\n",
                static_cast<double>(MaxCheckAnswerBytes) / MiB);
    std::fflush(stdout);
    int failures = 0;
    for (int count : counts)
        failures += !RunInChild(count, CMeasure::Handling) + !RunInChild(count, CMeasure::Phases);
    failures += !RunInChild(0, CMeasure::Densest);
    return failures ? 1 : 0;
}
