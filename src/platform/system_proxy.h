// The system's proxy settings for the check's libcurl handle: on Windows the per-user Internet Settings that
// WinINet, and so every download, goes by; elsewhere libcurl's own environment variables.
#pragma once

#include <string>

#include <curl/curl.h>

// Sends the handle's request for url through the proxy the system's settings choose for that address, or
// directly, and logs which (never a user name or password). The check follows no redirect, so the choice for
// url is the choice for the whole request.
void UseSystemProxy(CURL* handle, const std::string& url);
