// The last answer taken from the server, kept beside the program with the validators it came with, so that the
// next check asks for it again only if it changed (a 304 costs a few hundred bytes, the answer megabytes), and so
// that a release line the install leaves still has its list to tell which files were only that line's.
//
// One file per release line and list: update.answer, update.<line>.answer for the check's answer, and
// update.staged, update.<line>.staged for a staged release's list (the line's name sits inside the file name, so
// that no line's file is another's temporary). A header of text lines, then the answer's bytes as decoded:
//   update.exe kept answer 1
//   address http://updates.example.com/get/update/patch
//   etag "65f1c2a0-1312d00"
//   last-modified Wed, 13 Mar 2024 10:00:00 GMT
//   length 20000000
//   md5 0123456789abcdef0123456789abcdef
//   (an empty line, then the answer)
// The length and digest tell a whole file from a cut or damaged one; nothing in it is trusted beyond that: an
// answer read back from it is verified again as a fetched one is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Which of a line's lists.
enum class EKeptList { Answer, Staged };

// The file name beside the program for a release line's list ("" is the default line).
std::string KeptAnswerName(EKeptList list, const std::string& channel);

// The most a kept file's header may take; a longer one is no header this updater wrote.
constexpr size_t MaxKeptHeaderBytes = 16 * 1024;

// What a kept file says of the answer it holds.
struct CKeptHeader {
    std::string Url;          // the address it was fetched from
    std::string ETag;         // the answer's validators; empty when the server gave none
    std::string LastModified;
    uint64_t Length = 0;      // the answer's bytes, at most MaxCheckAnswerBytes
    std::string Md5;          // their MD5, lowercase: enough to tell damage, which is all it is for
};

// Whether a server's validator can be kept and sent back: printable ASCII only, at most 1,024 characters.
bool KeepableValidator(const std::string& value);

// Reads a header from a kept file's first bytes (at most MaxKeptHeaderBytes); headerBytes gets where the answer
// begins. False for anything but a header as WriteKeptFile writes it.
bool ReadKeptHeader(const std::string& head, CKeptHeader* header, size_t* headerBytes);

// Reads a kept file's header and, when body is given, its answer, checked whole against the header's length and
// digest. The empty text when it was read, else why not ("none is kept" when there is no such file).
std::string ReadKeptFile(const std::string& path, CKeptHeader* header, std::string* body);

// Writes the header and the answer to path, replacing any file there, unflushed: the caller installs it under its
// kept name once the answer was taken (InstallReplacing). False when it could not be written whole.
bool WriteKeptFile(const std::string& path, const CKeptHeader& header, const std::string& body);
