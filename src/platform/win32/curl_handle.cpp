// The server check of libcurl's Schannel connections, once more against the system certificate store.
#include "platform/curl_handle.h"

#include <string>

#include <windows.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include "platform/text_encoding.h"

namespace {

struct CCertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using CCertificate = std::unique_ptr<const CERT_CONTEXT, CCertificateFree>;

struct CChainFree {
    void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using CChain = std::unique_ptr<const CERT_CHAIN_CONTEXT, CChainFree>;

struct CUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CCurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};
using CCurlText = std::unique_ptr<char, CCurlTextFree>;

// The scheme and host of the address the handle is about to request (the latest one after a redirect).
bool RequestedAddress(CURL* handle, std::string* scheme, std::string* host)
{
    char* address = nullptr;
    std::unique_ptr<CURLU, CUrlFree> url(curl_url());
    if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &address) != CURLE_OK || !address || !url ||
        curl_url_set(url.get(), CURLUPART_URL, address, 0) != CURLUE_OK)
        return false;
    char* part = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &part, 0) != CURLUE_OK)
        return false;
    *scheme = CCurlText(part).get();
    if (curl_url_get(url.get(), CURLUPART_HOST, &part, 0) != CURLUE_OK)
        return false;
    *host = CCurlText(part).get();
    return true;
}

// Whether the certificate chains to an authority of the system store with no fault in the chain, may serve TLS
// servers, and names the host. Revocation is Schannel's part: the chain is built without it.
bool TrustedForHost(PCCERT_CONTEXT certificate, const std::string& host)
{
    LPSTR serverUse[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    CERT_CHAIN_PARA chainPara = {};
    chainPara.cbSize = sizeof chainPara;
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = serverUse;
    PCCERT_CHAIN_CONTEXT built = nullptr;
    if (!CertGetCertificateChain(nullptr, certificate, nullptr, certificate->hCertStore, &chainPara, 0, nullptr,
                                 &built))
        return false;
    const CChain chain(built);
    // Wine's policy check below lets a chain to an unknown authority through: the chain's own verdict decides.
    if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR)
        return false;

    std::wstring serverName = Utf8ToWide(host);
    SSL_EXTRA_CERT_CHAIN_POLICY_PARA server = {};
    server.cbSize = sizeof server;
    server.dwAuthType = AUTHTYPE_SERVER;
    server.pwszServerName = &serverName[0];
    CERT_CHAIN_POLICY_PARA policy = {};
    policy.cbSize = sizeof policy;
    policy.pvExtraPolicyPara = &server;
    CERT_CHAIN_POLICY_STATUS status = {};
    status.cbSize = sizeof status;
    return CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status) &&
           status.dwError == 0;
}

// libcurl's pre-request callback: an HTTPS connection goes on only with a trusted certificate for its host.
int CheckBeforeRequest(void* handle, char*, char*, int, int)
{
    auto* curl = static_cast<CURL*>(handle);
    std::string scheme, host;
    if (!RequestedAddress(curl, &scheme, &host))
        return CURL_PREREQFUNC_ABORT;
    if (scheme != "https")
        return CURL_PREREQFUNC_OK;
    curl_tlssessioninfo* session = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK || !session ||
        session->backend != CURLSSLBACKEND_SCHANNEL || !session->internals)
        return CURL_PREREQFUNC_ABORT;
    PCCERT_CONTEXT received = nullptr;
    if (QueryContextAttributesW(static_cast<CtxtHandle*>(session->internals), SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                &received) != SEC_E_OK ||
        !received)
        return CURL_PREREQFUNC_ABORT;
    const CCertificate certificate(received);
    return TrustedForHost(certificate.get(), host) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

} // namespace

void RequireTrustedServer(CURL* handle)
{
    // Schannel's strict revocation check fails whenever a revocation server cannot be reached (a proxy or
    // firewall in the way); best effort still refuses a certificate known to be revoked, as WinINet does.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, CheckBeforeRequest);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, handle);
}
