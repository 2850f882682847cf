// The field report: what one run of the updater ended with, as the query of one GET to the update server, so
// that a static server's access log tells the studio how a release goes. Written by the updater, read back by
// update-publish report: both use this one description.
#pragma once

#include <cstdint>
#include <string>

// How a run ended. The numbers are what the server's log holds: never renumber them.
enum ERunResult : int32_t {
    RESULT_UPDATED = 0,        // every queued file installed (or left for the client)
    RESULT_CURRENT = 1,        // nothing to do
    RESULT_CONNECT_FAILED = 2, // the check could not reach the server
    RESULT_DATA_INVALID = 3,   // the answer or a list was refused
    RESULT_INCOMPLETE = 4,     // the download run ended with files not installed
    RESULT_CLOSED = 5,         // the player closed the window before the run ended
};
const int32_t RunResultCount = 6;

// Whether a result counts as a success: the client is current after it.
bool RunSucceeded(int32_t result);

// The window's text for a result, in UTF-8 ("%" stands for counts), for the report's readers.
const char* RunResultText(int32_t result);

// One run, as reported. Release is the release the run took (0: none known); Bucket the install's rollout
// number (0 to 99, -1: not sent); Channel empty for the default line.
struct CRunReport {
    int32_t Release = 0;
    int32_t Result = RESULT_CLOSED;
    int32_t Files = 0;   // files installed or left complete for the client
    int64_t Bytes = 0;   // bytes downloaded
    int32_t Seconds = 0; // from the start of the program to the report
    int32_t Patches = 0; // files rebuilt from a patch
    int32_t Bucket = -1;
    std::string Channel;
};

// The report's address below the update server's base address (no trailing slash):
// <base>/get/update/report?release=<n>&result=<code>&files=<k>&bytes=<b>&seconds=<s>&patches=<p>[&bucket=<n>]
// [&channel=<name>]. Every value is digits or a channel name (letters, digits, "-", "_"): nothing to escape.
std::string RunReportUrl(const std::string& serverBase, const CRunReport& report);

// Reads a request target as a server logs it ("/get/update/report?..." or any prefix before "/get/update/report")
// back into a report; false when it is no report or a value is missing or malformed. Unknown members are
// ignored, so that later updaters may send more.
bool ReadRunReportTarget(const std::string& target, CRunReport* report);
