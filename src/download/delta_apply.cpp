// Applying a delta patch: segment by segment, each zstd frame decoded over its window of the earlier file.
#include "download/delta_apply.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include <zstd.h>

#include "platform/file_system.h"
#include "platform/file_view.h"
#include "support/delta_format.h"

namespace {

// Rebuilds a newer file from an earlier one and a patch. The patch is read strictly forward: its
// header first, then one frame for each segment, so each step must consume exactly its own bytes
// for the next to start in the right place. Each frame is decoded with a mapped window of the
// earlier file as its prefix, and the results are appended to the output in segment order.
// ApplyDelta owns the streams, runs the class once and removes the output after a failure.
struct CDecoderFree {
    void operator()(ZSTD_DCtx* decoder) const { ZSTD_freeDCtx(decoder); }
};
using CDecoder = std::unique_ptr<ZSTD_DCtx, CDecoderFree>;

// Also the distance between two calls of the stop callback: at most this much of the patch is
// decoded before it is asked again.
constexpr size_t BlockBytes = 128 * 1024;

class CDeltaApply {
public:
    CDeltaApply(std::ifstream& patch, std::ofstream& out, const std::function<bool()>& goOn)
        : Patch(patch), Out(out), GoOn(goOn), Input(BlockBytes), Output(ZSTD_DStreamOutSize())
    {
    }

    // A negative newLength means the caller knows no length, and the header's own is then taken
    // unchecked.
    bool Run(const std::string& earlierPath, int64_t newLength, std::string* why)
    {
        CDeltaHeader header;
        if (!ReadHeader(&header, why))
            return false;
        // Checked before anything is written: a small patch must not fill the disk with something else.
        if (newLength >= 0 && header.NewLength != static_cast<uint64_t>(newLength)) {
            *why = "it rebuilds a file of " + std::to_string(header.NewLength) + " bytes, not the list's " +
                   std::to_string(newLength);
            return false;
        }
        if (!Earlier.Open(earlierPath) || static_cast<uint64_t>(Earlier.FileLength()) != header.EarlierLength) {
            *why = Earlier.FileLength() < 0 ? "the earlier file cannot be read"
                                            : "the patch was made for an earlier file of another length";
            return false;
        }
        // One decoder serves all the segments, so the window limit is set once, here.
        Decoder.reset(ZSTD_createDCtx());
        // The budget: a frame asking for more history than one window and one segment is refused unread.
        if (!Decoder || ZSTD_isError(ZSTD_DCtx_setParameter(Decoder.get(), ZSTD_d_windowLogMax, DeltaWindowLog))) {
            *why = "the decoder cannot be set up";
            return false;
        }
        for (size_t i = 0; i < header.Segments.size(); ++i)
            if (!Segment(header.Segments[i], why)) {
                *why = "segment " + std::to_string(i) + ": " + *why;
                return false;
            }
        // The segments have consumed exactly their recorded frame lengths by now, so a whole patch
        // stands at its end and even one more byte refuses it.
        if (Patch.peek() != std::ifstream::traits_type::eof()) {
            *why = "the patch goes on past its last segment";
            return false;
        }
        return true;
    }

private:
    // Reads in two steps, because the fixed part holds the segment count that gives the size of
    // the table behind it.
    bool ReadHeader(CDeltaHeader* header, std::string* why)
    {
        std::string bytes(DeltaHeaderBytes, '\0');
        Patch.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        // A patch shorter than the fixed part leaves the stream failed, and its partly filled
        // bytes are never interpreted.
        const int64_t count = Patch ? DeltaSegmentCount(reinterpret_cast<const unsigned char*>(bytes.data())) : -1;
        if (count < 0) {
            *why = "not a delta patch";
            return false;
        }
        bytes.resize(DeltaHeaderBytes + static_cast<size_t>(count) * DeltaSegmentBytes);
        Patch.read(&bytes[DeltaHeaderBytes], static_cast<std::streamsize>(bytes.size() - DeltaHeaderBytes));
        if (!Patch) {
            *why = "the patch ends inside its header";
            return false;
        }
        return ParseDeltaHeader(bytes, header, why);
    }

    // Decodes one frame, fed from the patch a block at a time, into the output.
    bool Segment(const CDeltaSegment& segment, std::string* why)
    {
        // The decoder refers to this window without copying it, so the mapping must stay in place
        // until the frame is decoded.
        if (!Earlier.Map(segment.EarlierOffset, segment.EarlierLength)) {
            *why = "its window of the earlier file cannot be mapped";
            return false;
        }
        // Drops the state of the previous frame but keeps the parameters, so the window limit set
        // in Run still holds. The prefix serves a single frame and is given anew after each reset.
        ZSTD_DCtx_reset(Decoder.get(), ZSTD_reset_session_only);
        if (ZSTD_isError(ZSTD_DCtx_refPrefix(Decoder.get(), Earlier.Data(), segment.EarlierLength))) {
            *why = "its window cannot be given to the decoder";
            return false;
        }
        uint64_t left = segment.FrameLength, written = 0;
        // Starting at 1 keeps a segment with no frame bytes from passing as complete: the loop is
        // skipped and the last test still sees an unfinished frame.
        size_t pending = 1; // what the decoder still expects of the frame; 0 once it is complete
        bool checkedHeader = false;
        while (left > 0) {
            if (!GoOn()) {
                *why = "stopped";
                return false;
            }
            // A frame of 300000 bytes is read as 131072, 131072 and 37856, never reaching into the
            // next segment's frame.
            const size_t take = static_cast<size_t>(std::min<uint64_t>(left, Input.size()));
            Patch.read(Input.data(), static_cast<std::streamsize>(take));
            if (!Patch) {
                *why = "the patch ends inside it";
                return false;
            }
            left -= take;
            // Tested on the first block only, before the decoder sees any of it, since the frame's
            // header stands at its start.
            if (!checkedHeader && !ContentSizeIs(take, segment.NewLength, why))
                return false;
            checkedHeader = true;
            ZSTD_inBuffer in{Input.data(), take, 0};
            // One input block can decode to many output buffers, so the decoder is called until it
            // has taken the whole block.
            while (in.pos < in.size) {
                ZSTD_outBuffer out{Output.data(), Output.size(), 0};
                pending = ZSTD_decompressStream(Decoder.get(), &out, &in);
                if (ZSTD_isError(pending)) {
                    *why = std::string("it does not decode (") + ZSTD_getErrorName(pending) + ")";
                    return false;
                }
                written += out.pos;
                // The total is compared before the write, so bytes beyond the segment's length
                // never reach the output.
                if (written > segment.NewLength || !Out.write(Output.data(), static_cast<std::streamsize>(out.pos))) {
                    *why = written > segment.NewLength ? "it decodes to more than its length" : "the output cannot be written";
                    return false;
                }
                // Nothing may follow the frame: a second one would be decoded unchecked.
                if (pending == 0 && (in.pos < in.size || left > 0)) {
                    *why = "its frame ends before its recorded length";
                    return false;
                }
            }
        }
        // Having taken all the input does not mean having given all the output, so the rest is
        // fetched before the totals are judged.
        if (!Drain(&written, &pending, why))
            return false;
        if (pending != 0 || written != segment.NewLength) {
            *why = "it decodes to less than its length";
            return false;
        }
        return true;
    }

    // Output the decoder holds back once all its input is in (a last block larger than one output buffer).
    bool Drain(uint64_t* written, size_t* pending, std::string* why)
    {
        while (*pending != 0) {
            ZSTD_inBuffer in{nullptr, 0, 0};
            ZSTD_outBuffer out{Output.data(), Output.size(), 0};
            *pending = ZSTD_decompressStream(Decoder.get(), &out, &in);
            if (ZSTD_isError(*pending)) {
                *why = std::string("it does not decode (") + ZSTD_getErrorName(*pending) + ")";
                return false;
            }
            // No progress means the decoder wants input that will not come. Returning true is no
            // verdict: a pending count still above 0 makes Segment refuse the frame.
            if (out.pos == 0)
                return true;
            *written += out.pos;
            if (!Out.write(Output.data(), static_cast<std::streamsize>(out.pos))) {
                *why = "the output cannot be written";
                return false;
            }
        }
        return true;
    }

    // The frame must say its content size, and say the segment's: the decoder's buffer is then bounded by it
    // instead of by the whole history the frame may reach (which windowLogMax bounds).
    bool ContentSizeIs(size_t available, uint32_t expected, std::string* why) const
    {
        // zstd reports an unknown size or an unreadable header as values near the top of 64 bits,
        // which no 32-bit length can equal, so both are refused here too.
        if (ZSTD_getFrameContentSize(Input.data(), available) != expected) {
            *why = "its frame does not state the segment's length";
            return false;
        }
        return true;
    }

    std::ifstream& Patch;
    std::ofstream& Out;
    const std::function<bool()>& GoOn;
    // A single view of the earlier file, whose mapped window moves from segment to segment.
    CFileView Earlier;
    CDecoder Decoder;
    std::vector<char> Input, Output;
};

} // namespace

bool ApplyDelta(const std::string& earlierPath, const std::string& deltaPath, const std::string& outPath,
                int64_t newLength, const std::function<bool()>& goOn, std::string* why)
{
    bool applied = false;
    {
        // The inner scope closes both streams before RemoveFile runs; Windows would not delete the
        // output while it is open here.
        std::ifstream patch(deltaPath, std::ios::in | std::ios::binary);
        std::ofstream out(outPath, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!patch)
            *why = "the patch cannot be read";
        else if (!out)
            *why = "the output cannot be created";
        else
            applied = CDeltaApply(patch, out, goOn).Run(earlierPath, newLength, why);
        if (applied) {
            // Buffered bytes may meet a full disk only now; left to the destructor, that error
            // would go unnoticed and a short file would count as applied.
            out.flush();
            if (!out) {
                *why = "the output cannot be written";
                applied = false;
            }
        }
    }
    if (!applied)
        RemoveFile(outPath);
    return applied;
}
