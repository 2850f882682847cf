// The field report's request: one GET at the end of a run, so that the studio learns from a plain web server's
// access log how a release goes (see support/run_report.h for what it carries).
#pragma once

#include <string>

// At most this long, from the first byte sent to the last received, connecting included.
const long FieldReportTimeoutMs = 2000;

// One GET of the address, through the system's proxy, the answer (a static server's 404) read and dropped; never
// retried. Logs the outcome; false when the transfer failed.
bool SendFieldReport(const std::string& url);
