// CCurlHandle: the owner of a libcurl easy handle, for the check on both systems and the POSIX downloads.
#pragma once

#include <memory>

#include <curl/curl.h>

struct CCurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CCurlHandle = std::unique_ptr<CURL, CCurlCleanup>;
