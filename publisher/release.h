// A release as update-publish describes it: its files and digests, and the check endpoint's answer for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>


// A delta patch that rebuilds a file from one earlier version of it, as its record lists it.
struct CPatchRecord {
    std::string From{}; // MD5 of the earlier file, lowercase
    std::string Url{};
    std::string Md5{}; // of the patch itself
    uint64_t Size = 0; // of the patch
    std::string Sha256{}; // of the patch, lowercase
};

struct CReleaseFile {
    std::string Relative; // UTF-8, with "/" between folders
    std::string Md5;      // lowercase, as the updater computes it
    uint64_t Size = 0;    // bytes: as listed, then as hashed
    std::string Sha256{}; // lowercase
    std::string Url{};    // where clients fetch it; empty: the base URL and the encoded path
    std::vector<CPatchRecord> Patches{};
};

// A path that left the release, with every digest it had, so that an updater may recognise its old copies.
struct CRemovedPath {
    std::string Relative{}; // UTF-8, with "/" between folders
    std::vector<std::string> Md5{};
};

// Every regular file under the folder, in path order, with its size, digests still empty. False with the reason in error when
// the folder cannot be read.
bool ListRelease(const std::string& folder, std::vector<CReleaseFile>* files, std::string* error);

// Fills in the MD5 and size of every listed file, and with sha256 its SHA-256 too (read once for both).
// Progress, if given, is one line rewritten in place ("\r") at most ten times a second, ended by a newline once
// every file is hashed.
void HashRelease(const std::string& folder, std::vector<CReleaseFile>* files, std::ostream* progress,
                 bool sha256 = true);

// ListRelease and HashRelease: every regular file under the folder, in path order, with its digest; nothing
// when the folder cannot be read.
std::vector<CReleaseFile> ScanRelease(const std::string& folder, std::ostream* progress);

// Percent-encodes everything but unreserved characters and "/".
std::string PercentEncodePath(const std::string& relative);

// The file list: {"File":[...]}. Url is the file's own, or the base URL, "/" and the encoded path; Path uses
// backslashes; Update is 1 for the deferred relative paths; Size is the byte count, SHA256 follows it when the
// file has one; "Patches" follows when the file has any, each with its SHA256 likewise. A "Removed" member beside
// "File" lists the removed paths when there are any. With an expiry (see expiry_date.h), an "Expires" member comes
// first: {"Expires":"2027-01-15T00:00:00Z","File":[...]}. Memory and time grow with the list's length only.
std::string BuildFileList(const std::vector<CReleaseFile>& files, const std::string& baseUrl,
                          const std::set<std::string>& deferred, const std::vector<CRemovedPath>& removed = {},
                          const std::string& expires = std::string());
// An unsigned answer around a file list: {"BaseRequest":{"success":1},"ResultData":<the file list>}.
std::string BuildUnsignedAnswer(const std::string& fileList);
// The complete unsigned answer for the files.
std::string BuildAnswer(const std::vector<CReleaseFile>& files, const std::string& baseUrl,
                        const std::set<std::string>& deferred, const std::vector<CRemovedPath>& removed = {});
// The signed answer for a keyed updater: the file list as a JSON string, the release and the signature (see
// check/signed_list.h). False for a negative release or a malformed private key.
bool BuildSignedAnswer(const std::string& fileList, int32_t release, const std::string& privateKeyHex,
                       std::string* answer);

// Why the updater could not read a release's answer whole, or the empty text when it can: more files than a
// file list may have, or a longer answer than the check keeps.
std::string AnswerRefusal(size_t fileCount, size_t answerBytes);

// The MD5 of a file named by a UTF-8 path, any name whatever the system's narrow encoding; a file that cannot be
// read counts as empty.
std::string Utf8PathMd5Hex(const std::string& path);

// The whole content of a file named by a UTF-8 path; the empty text when it cannot be read.
std::string ReadUtf8PathText(const std::string& path);

// The name after the last slash or backslash.
std::string LastPathComponent(const std::string& path);
