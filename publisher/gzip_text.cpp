// gzip through zlib, the library libcurl decodes the answer with: both sides of the wire use one well-kept codec.
#include "publisher/gzip_text.h"

#include <algorithm>

#include <zlib.h>

namespace {

// zlib's window size, plus 16 for a gzip header and trailer instead of zlib's own.
const int GzipWindowBits = 15 + 16;
// zlib counts in unsigned int; longer texts go through in pieces of this size.
const size_t PieceBytes = size_t{1} << 30;

struct CDeflateStream {
    z_stream Stream = {};
    bool Ready = deflateInit2(&Stream, Z_BEST_COMPRESSION, Z_DEFLATED, GzipWindowBits, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    ~CDeflateStream()
    {
        if (Ready)
            deflateEnd(&Stream);
    }
};

struct CInflateStream {
    z_stream Stream = {};
    bool Ready = inflateInit2(&Stream, GzipWindowBits) == Z_OK;
    ~CInflateStream()
    {
        if (Ready)
            inflateEnd(&Stream);
    }
};

} // namespace

std::string GzipText(const std::string& text)
{
    CDeflateStream deflater;
    if (!deflater.Ready)
        return std::string();
    z_stream& z = deflater.Stream;
    std::string gzip;
    char block[65536];
    size_t offered = 0;
    int result = Z_OK;
    while (result != Z_STREAM_END) {
        if (z.avail_in == 0 && offered < text.size()) {
            const size_t piece = std::min(PieceBytes, text.size() - offered);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + offered));
            z.avail_in = static_cast<uInt>(piece);
            offered += piece;
        }
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        result = deflate(&z, offered == text.size() ? Z_FINISH : Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return std::string();
        gzip.append(block, sizeof block - z.avail_out);
    }
    return gzip;
}

bool GunzipText(const std::string& gzip, size_t limit, std::string* text)
{
    text->clear();
    CInflateStream inflater;
    if (!inflater.Ready)
        return false;
    z_stream& z = inflater.Stream;
    char block[65536];
    size_t offered = 0;
    for (;;) {
        if (z.avail_in == 0 && offered < gzip.size()) {
            const size_t piece = std::min(PieceBytes, gzip.size() - offered);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data() + offered));
            z.avail_in = static_cast<uInt>(piece);
            offered += piece;
        }
        z.next_out = reinterpret_cast<Bytef*>(block);
        z.avail_out = sizeof block;
        const int result = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof block - z.avail_out;
        if (produced > limit - text->size())
            return false;
        text->append(block, produced);
        if (result == Z_STREAM_END)
            return z.avail_in == 0 && offered == gzip.size(); // nothing may follow the one stream
        if (result != Z_OK && !(result == Z_BUF_ERROR && offered < gzip.size()))
            return false;
    }
}
