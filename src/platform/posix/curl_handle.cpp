// The server check of libcurl on Linux: OpenSSL's own, with the authorities the setting names.
#include "platform/curl_handle.h"

#include <cstdlib>

void RequireTrustedServer(CURL* handle)
{
    // libcurl checks the certificate and the host name by default; only the authorities may change.
    const char* authorities = std::getenv("UPDATER_CA_FILE");
    if (authorities && *authorities)
        curl_easy_setopt(handle, CURLOPT_CAINFO, authorities);
}
