// Unicode's simple case folding over UTF-8 names, from the generated runs in case_folding_table.h.
#include "publisher/case_folding.h"

#include <algorithm>
#include <iterator>

#include "publisher/case_folding_table.h"

namespace {

// The code point that starts at text[at] and its length in bytes; false for bytes that are not UTF-8 there.
bool DecodeAt(const std::string& text, size_t at, uint32_t* point, size_t* length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    *length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (*length == 0 || at + *length > text.size())
        return false;
    *point = *length == 1 ? lead : lead & (0x7Fu >> *length);
    for (size_t k = 1; k < *length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if ((next >> 6) != 2)
            return false;
        *point = *point << 6 | (next & 0x3Fu);
    }
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    return *point >= smallest[*length] && *point <= 0x10FFFF && (*point < 0xD800 || *point > 0xDFFF);
}

void AppendUtf8(uint32_t point, std::string* text)
{
    if (point < 0x80) {
        *text += static_cast<char>(point);
        return;
    }
    const size_t length = point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
    static const unsigned char leads[] = {0, 0, 0xC0, 0xE0, 0xF0};
    *text += static_cast<char>(leads[length] | (point >> (6 * (length - 1))));
    for (size_t k = length - 1; k > 0; --k)
        *text += static_cast<char>(0x80 | ((point >> (6 * (k - 1))) & 0x3F));
}

} // namespace

uint32_t FoldedCodePoint(uint32_t codePoint)
{
    // The last run that starts at or before the code point is the only one that can hold it.
    const auto after = std::upper_bound(std::begin(CaseFoldingRuns), std::end(CaseFoldingRuns), codePoint,
                                        [](uint32_t point, const CFoldRun& run) { return point < run.First; });
    if (after == std::begin(CaseFoldingRuns))
        return codePoint;
    const CFoldRun& run = *std::prev(after);
    if (codePoint > run.Last || (codePoint - run.First) % run.Step != 0)
        return codePoint;
    return static_cast<uint32_t>(static_cast<int64_t>(codePoint) + run.Delta);
}

std::string CaseFoldedUtf8(const std::string& text)
{
    std::string folded;
    folded.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t point = 0;
        size_t length = 0;
        if (DecodeAt(text, at, &point, &length)) {
            AppendUtf8(FoldedCodePoint(point), &folded);
            at += length;
        } else {
            folded += text[at++];
        }
    }
    return folded;
}
