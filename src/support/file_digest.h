// Whole-file reading and MD5 digests as hexadecimal text.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>

// The whole content of a file, byte for byte; a file that cannot be opened gives the empty text.
std::string ReadFileText(const std::string& path);

// The MD5 of data as 32 hexadecimal digits; the empty text if the digest cannot be computed.
std::string Md5Hex(const std::string& data, bool upperCase);

// The lowercase MD5 of a file's whole content, streamed so that memory stays bounded whatever the size. The
// empty text when the file cannot be opened or read to its end: such a file has no digest, and never passes for
// one (an empty file's, say).
std::string FileMd5Hex(const std::string& path);

// The lowercase MD5 of everything left in a binary stream, read in bounded blocks; FileMd5Hex's digest. The empty
// text when a read fails.
std::string StreamMd5Hex(std::istream& input);

// Bytes as lowercase hexadecimal digits, two to a byte: how every digest is written.
std::string LowerHexText(const unsigned char* bytes, size_t size);

// True when two digest texts are the same hexadecimal digits, whatever the letter case of either: servers
// write digests in upper case too. No digest (the empty text: a file that could not be read) matches nothing.
bool SameDigest(const std::string& a, const std::string& b);

// The MD5 of content that arrives in pieces, such as a body from a web server, as FileMd5Hex writes it.
class CMd5Stream {
public:
    CMd5Stream();
    ~CMd5Stream();
    CMd5Stream(const CMd5Stream&) = delete;
    CMd5Stream& operator=(const CMd5Stream&) = delete;

    void Put(const char* data, size_t size);
    // The lowercase digest of everything put so far; the stream starts over afterwards.
    std::string HexDigest();

private:
    struct CState;
    std::unique_ptr<CState> State;
};
