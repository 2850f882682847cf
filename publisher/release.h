// What update-publish does: describe a release folder as the check endpoint's answer, lay it out for a static
// web server, and find what the updater would refuse or mishandle in an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>


struct CReleaseFile {
    std::string Relative; // UTF-8, with "/" between folders
    std::string Md5;      // lowercase, as the updater computes it
};

// Every regular file under the folder, in path order, digests still empty.
std::vector<CReleaseFile> ListRelease(const std::string& folder);

// Fills in the digest of every listed file. Progress, if given, is one line rewritten in place ("\r") at most
// ten times a second, ended by a newline once every file is hashed.
void HashRelease(const std::string& folder, std::vector<CReleaseFile>* files, std::ostream* progress);

// ListRelease and HashRelease: every regular file under the folder, in path order, with its digest.
std::vector<CReleaseFile> ScanRelease(const std::string& folder, std::ostream* progress);

// Percent-encodes everything but unreserved characters and "/".
std::string PercentEncodePath(const std::string& relative);

// The file list: {"File":[...]}. Url is the base URL, "/" and the encoded path; Path uses backslashes; Update
// is 1 for the deferred relative paths. Memory and time grow with the list's length only.
std::string BuildFileList(const std::vector<CReleaseFile>& files, const std::string& baseUrl,
                          const std::set<std::string>& deferred);
// The complete unsigned answer: {"BaseRequest":{"success":1},"ResultData":<the file list>}.
std::string BuildAnswer(const std::vector<CReleaseFile>& files, const std::string& baseUrl,
                        const std::set<std::string>& deferred);
// The signed answer for a keyed updater: the file list as a JSON string, the release and the signature (see
// check/signed_list.h). False for a negative release or a malformed private key.
bool BuildSignedAnswer(const std::string& fileList, int32_t release, const std::string& privateKeyHex,
                       std::string* answer);

// Why the updater could not read a release's answer whole, or the empty text when it can: more files than a
// file list may have, or a longer answer than the check keeps.
std::string AnswerRefusal(size_t fileCount, size_t answerBytes);

// Writes get/update/patch and a copy of every file under the base URL's own path into the output folder.
// False with a message in error when something cannot be written.
bool LayOutRelease(const std::string& releaseFolder, const std::vector<CReleaseFile>& files,
                   const std::string& answer, const std::string& baseUrl, const std::string& outputFolder,
                   std::string* error);

// One line per problem the updater would have with the answer; with a release folder, missing and
// mismatching files too. Empty when the answer is sound.
std::vector<std::string> CheckAnswer(const std::string& answer, const std::string& releaseFolder);
