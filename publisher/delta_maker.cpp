// Making delta patches: each segment of the new file one zstd frame over a window of the earlier file.
#include "publisher/delta_maker.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include <zstd.h>

#include "platform/process.h"
#include "publisher/delta_window.h"
#include "support/thread_group.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

bool ReadAt(std::ifstream& file, uint64_t offset, size_t size, Bytes* out)
{
    out->resize(size);
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    return size == 0 || static_cast<bool>(file.read(reinterpret_cast<char*>(out->data()),
                                                    static_cast<std::streamsize>(size)));
}

bool FileLength(const std::string& path, uint64_t* length, std::string* error)
{
    std::error_code failure;
    *length = fs::file_size(fs::u8path(path), failure);
    if (failure)
        *error = "cannot read " + path + ": " + failure.message();
    return !failure;
}

// The smallest window log that reaches from the segment's end back to the window's start.
int WindowLogFor(uint64_t reach)
{
    int log = ZSTD_cParam_getBounds(ZSTD_c_windowLog).lowerBound;
    while (log < DeltaWindowLog && (uint64_t{1} << log) < reach)
        ++log;
    return log;
}

struct CCctxFree {
    void operator()(ZSTD_CCtx* cctx) const { ZSTD_freeCCtx(cctx); }
};

// One encoder per thread, reused frame after frame.
class CFrameEncoder {
public:
    // level 0: each frame's by its size.
    explicit CFrameEncoder(int level) : Cctx(ZSTD_createCCtx()), Level(level) {}

    bool Encode(const Bytes& window, const Bytes& segment, std::string* frame, std::string* error)
    {
        if (!Cctx) {
            *error = "out of memory for the encoder";
            return false;
        }
        ZSTD_CCtx* cctx = Cctx.get();
        ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
        // Long-distance matching finds the segment's data megabytes back in the window, where the regular match
        // finder's tables do not reach; the checksum lets the decoder catch a damaged frame; the content size
        // lets it hold no more than the segment.
        const int level = Level != 0 ? Level : DeltaLevelFor(window.size() + segment.size());
        size_t result = ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
        for (auto [parameter, value] : {std::pair{ZSTD_c_windowLog, WindowLogFor(window.size() + segment.size())},
                                        std::pair{ZSTD_c_enableLongDistanceMatching, 1},
                                        std::pair{ZSTD_c_checksumFlag, 1}, std::pair{ZSTD_c_contentSizeFlag, 1}})
            if (!ZSTD_isError(result))
                result = ZSTD_CCtx_setParameter(cctx, parameter, value);
        if (!ZSTD_isError(result))
            result = ZSTD_CCtx_setPledgedSrcSize(cctx, segment.size());
        if (!ZSTD_isError(result) && !window.empty())
            result = ZSTD_CCtx_refPrefix(cctx, window.data(), window.size());
        if (!ZSTD_isError(result))
            result = Compress(segment, frame);
        if (ZSTD_isError(result)) {
            *error = std::string("zstd: ") + ZSTD_getErrorName(result);
            return false;
        }
        return true;
    }

private:
    size_t Compress(const Bytes& segment, std::string* frame)
    {
        frame->resize(ZSTD_compressBound(segment.size()));
        ZSTD_inBuffer in{segment.data(), segment.size(), 0};
        ZSTD_outBuffer out{frame->data(), frame->size(), 0};
        size_t left = 0;
        do {
            if (out.pos == out.size) {
                frame->resize(frame->size() * 2);
                out = {frame->data(), frame->size(), out.pos};
            }
            left = ZSTD_compressStream2(Cctx.get(), &out, &in, ZSTD_e_end);
        } while (!ZSTD_isError(left) && left != 0);
        frame->resize(out.pos);
        return left;
    }

    std::unique_ptr<ZSTD_CCtx, CCctxFree> Cctx;
    int Level;
};

// What a worker keeps from one segment to the next: its encoder, its files and its buffers, reused so that a
// segment allocates nothing of a window's size.
struct CWorker {
    CWorker(int level, const std::string& earlierPath, const std::string& newPath)
        : Encoder(level), Earlier(fs::u8path(earlierPath), std::ios::in | std::ios::binary),
          Newer(fs::u8path(newPath), std::ios::in | std::ios::binary)
    {
    }

    CFrameEncoder Encoder;
    std::ifstream Earlier, Newer;
    Bytes Segment, Window;
    std::string Frame;
};

// One patch being made: the workers take segments in turn and write their frames in segment order, so that each
// holds one window, one segment and one frame at most.
class CDeltaRun {
public:
    CDeltaRun(const std::string& earlierPath, const std::string& newPath, const DeltaProgress& progress,
              const CDeltaSettings& settings)
        : EarlierPath(earlierPath), NewPath(newPath), Progress(progress), Settings(settings)
    {
    }

    bool Run(const std::string& partialPath, std::string* error);

private:
    bool Plan(std::string* error);
    void Work();
    bool EncodeSegment(size_t index, CWorker* worker, std::string* error);
    bool WriteInTurn(size_t index, const std::string& frame);
    void Fail(const std::string& why);

    const std::string& EarlierPath;
    const std::string& NewPath;
    const DeltaProgress& Progress;
    const CDeltaSettings& Settings;
    CDeltaHeader Header;
    std::vector<uint64_t> NewOffsets;
    // The earlier file whole, when it fits one window: read once for every segment.
    Bytes WholeEarlier;
    CEarlierAnchors Anchors;
    std::ofstream Out;

    std::atomic<size_t> NextToEncode{0};
    std::mutex Lock;
    std::condition_variable Turn;
    size_t NextToWrite = 0;
    uint64_t Written = 0;
    bool Failed = false;
    std::string Failure;
};

bool CDeltaRun::Plan(std::string* error)
{
    if (!FileLength(EarlierPath, &Header.EarlierLength, error) || !FileLength(NewPath, &Header.NewLength, error))
        return false;
    for (uint64_t at = 0; at < Header.NewLength; at += Settings.SegmentBytes) {
        CDeltaSegment segment;
        segment.NewLength = static_cast<uint32_t>(std::min<uint64_t>(Settings.SegmentBytes, Header.NewLength - at));
        Header.Segments.push_back(segment);
        NewOffsets.push_back(at);
    }
    if (Header.EarlierLength > Settings.WindowBytes)
        return Anchors.Index(EarlierPath, Header.EarlierLength, error);
    std::ifstream earlier(fs::u8path(EarlierPath), std::ios::in | std::ios::binary);
    if (!ReadAt(earlier, 0, static_cast<size_t>(Header.EarlierLength), &WholeEarlier)) {
        *error = "cannot read " + EarlierPath;
        return false;
    }
    return true;
}

bool CDeltaRun::EncodeSegment(size_t index, CWorker* worker, std::string* error)
{
    CDeltaSegment& segment = Header.Segments[index];
    if (!ReadAt(worker->Newer, NewOffsets[index], segment.NewLength, &worker->Segment)) {
        *error = "cannot read " + NewPath;
        return false;
    }
    if (WholeEarlier.size() == Header.EarlierLength) {
        segment.EarlierLength = static_cast<uint32_t>(WholeEarlier.size());
        return worker->Encoder.Encode(WholeEarlier, worker->Segment, &worker->Frame, error);
    }
    segment.EarlierLength = Settings.WindowBytes;
    segment.EarlierOffset = Anchors.WindowOffset(worker->Segment.data(), worker->Segment.size(), NewOffsets[index],
                                                 Header.NewLength, Settings.WindowBytes);
    if (!ReadAt(worker->Earlier, segment.EarlierOffset, segment.EarlierLength, &worker->Window)) {
        *error = "cannot read " + EarlierPath;
        return false;
    }
    return worker->Encoder.Encode(worker->Window, worker->Segment, &worker->Frame, error);
}

bool CDeltaRun::WriteInTurn(size_t index, const std::string& frame)
{
    std::unique_lock<std::mutex> lock(Lock);
    Turn.wait(lock, [&] { return Failed || NextToWrite == index; });
    if (Failed)
        return false;
    Header.Segments[index].FrameLength = static_cast<uint32_t>(frame.size());
    if (!Out.write(frame.data(), static_cast<std::streamsize>(frame.size()))) {
        Failed = true;
        Failure = "cannot write the patch";
    } else {
        ++NextToWrite;
        Written += Header.Segments[index].NewLength;
        if (Progress)
            Progress(Written, Header.NewLength);
    }
    Turn.notify_all();
    return !Failed;
}

void CDeltaRun::Fail(const std::string& why)
{
    std::lock_guard<std::mutex> lock(Lock);
    if (!Failed)
        Failure = why;
    Failed = true;
    Turn.notify_all();
}

void CDeltaRun::Work()
{
    CWorker worker(Settings.Level, EarlierPath, NewPath);
    std::string error;
    for (size_t index = NextToEncode++; index < Header.Segments.size(); index = NextToEncode++) {
        if (!EncodeSegment(index, &worker, &error)) {
            Fail(error);
            return;
        }
        if (!WriteInTurn(index, worker.Frame))
            return;
    }
}

bool CDeltaRun::Run(const std::string& partialPath, std::string* error)
{
    if (!Plan(error))
        return false;
    Out.open(fs::u8path(partialPath), std::ios::out | std::ios::binary | std::ios::trunc);
    const std::string placeholder(EncodeDeltaHeader(Header).size(), '\0');
    if (!Out.write(placeholder.data(), static_cast<std::streamsize>(placeholder.size()))) {
        *error = "cannot write " + partialPath;
        return false;
    }
    {
        CThreadGroup workers;
        const size_t wanted = std::min<size_t>(std::max(Settings.Workers, 1u), Header.Segments.size());
        if (wanted > 0 && workers.Start(wanted, [this] { Work(); }) == 0)
            Work();
    }
    if (Failed) {
        *error = Failure;
        return false;
    }
    const std::string header = EncodeDeltaHeader(Header);
    Out.seekp(0);
    Out.write(header.data(), static_cast<std::streamsize>(header.size()));
    Out.close();
    if (!Out) {
        *error = "cannot write " + partialPath;
        return false;
    }
    return true;
}

bool SettingsFit(const CDeltaSettings& settings, std::string* error)
{
    if (settings.SegmentBytes == 0 || settings.SegmentBytes > MaxDeltaSegmentBytes || settings.WindowBytes == 0 ||
        settings.WindowBytes > MaxDeltaWindowBytes) {
        *error = "segments and windows must be within the patch format's limits";
        return false;
    }
    return true;
}

} // namespace

// Measured with tools/bench-delta.sh on the 2-core machine, the patch against the new file and the time to make it:
//   update.exe (i686, 3.5 to 3.7 MiB, one frame): level 3 16.8 % in 0.16 s, 9 12.0 % in 0.5 s, 15 11.6 % in
//     2.4 s, 19 10.2 % in 6.0 s (zstd --patch-from -19: 10.2 % in 6.7 s);
//   a pak of 256 MiB whose new entries are noise: 2.84 % at every level from 1 to 15 (long-distance matching finds
//     the moved entries at any level), in 2.7 s at level 3, 5.7 s at 9, 55 s at 12, 325 s at 15; level 19 took
//     640 s and lost most matches across windows of 96 MiB (18 %).
// Small frames, where level 19 makes a program's patch two fifths smaller within seconds, get 19; large ones get
// 3, as good there as any level and about 100 MiB/s.
int DeltaLevelFor(uint64_t windowAndSegmentBytes)
{
    constexpr uint64_t SmallFrameBytes = uint64_t{8} << 20;
    return windowAndSegmentBytes <= SmallFrameBytes ? 19 : 3;
}

bool MakeDelta(const std::string& earlierPath, const std::string& newPath, const std::string& deltaPath,
               const DeltaProgress& progress, std::string* error)
{
    return MakeDeltaWith(earlierPath, newPath, deltaPath, progress, error, CDeltaSettings());
}

// Written beside the patch and renamed into place only once whole: a failed or interrupted run leaves nothing at
// deltaPath.
bool MakeDeltaWith(const std::string& earlierPath, const std::string& newPath, const std::string& deltaPath,
                   const DeltaProgress& progress, std::string* error, const CDeltaSettings& settings)
{
    if (!SettingsFit(settings, error))
        return false;
    const fs::path partial = fs::u8path(deltaPath + ".making-" + std::to_string(CurrentProcessId()));
    std::error_code failure;
    bool made = CDeltaRun(earlierPath, newPath, progress, settings).Run(partial.u8string(), error);
    if (made) {
        fs::rename(partial, fs::u8path(deltaPath), failure);
        if (failure) {
            *error = "cannot write " + deltaPath + ": " + failure.message();
            made = false;
        }
    }
    if (!made)
        fs::remove(partial, failure);
    return made;
}
