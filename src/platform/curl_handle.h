// libcurl for the check on both systems and the POSIX downloads: the handle's owner and the server check.
#pragma once

#include <memory>

#include <curl/curl.h>

struct CCurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CCurlHandle = std::unique_ptr<CURL, CCurlCleanup>;

// Makes every HTTPS connection of the handle prove, before a request goes out on it, that its certificate
// chains to an authority the system trusts, is valid now and names the host asked for. On Windows, Schannel
// checks it with the system's store and revocation rules (a revoked certificate is refused; one whose revocation
// server cannot be reached is taken, as WinINet takes it), and the certificate is checked once more against
// that store: Schannel under Wine does not check at all. On Linux, OpenSSL checks it against the system's
// authorities, or instead only those in the PEM file that the environment variable UPDATER_CA_FILE names (the
// native build's setting for tests).
void RequireTrustedServer(CURL* handle);
