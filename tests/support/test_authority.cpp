// CTrustedTestAuthority: the Windows root store or the native build's setting.
#include "support/test_authority.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "support/file_digest.h"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

// Makes a PEM authority trusted for the lifetime of one object. On Windows the PEM is decoded to
// DER, certificates bearing this name are deleted from the registry-backed root store and the new
// one is added; the destructor deletes by name again. Elsewhere an environment variable carries
// the path until the destructor unsets it. Removal finds certificates by this name alone, so it
// must equal the display name in the certificate.
const wchar_t* const TestAuthorityName = L"update.exe test authority";

#ifdef _WIN32

namespace {

struct CStoreClose {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
using CStore = std::unique_ptr<void, CStoreClose>;

struct CKeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using CKey = std::unique_ptr<std::remove_pointer<HKEY>::type, CKeyClose>;

// The machine's root store, opened on its registry key as policy deploys an authority: Wine's system store API
// keeps what is added to "ROOT" in the adding process only.
struct CMachineRoot {
    // Declared before Store so that it is destroyed after it: the store closes while its registry
    // key is still open.
    CKey Key;
    CStore Store;
};

// Store stays null when the key cannot be opened with full access or the store cannot be opened on
// it, so callers check Store before use.
CMachineRoot OpenMachineRoot()
{
    CMachineRoot root;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\SystemCertificates\\Root", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return root;
    root.Key.reset(key);
    root.Store.reset(CertOpenStore(CERT_STORE_PROV_REG, 0, 0, 0, key));
    return root;
}

// Removes every test authority of earlier runs (each run makes a new one under the same name). They are
// gathered first: Wine's store does not let an enumeration go on past a deletion.
void RemoveTestAuthorities(void* store)
{
    std::vector<PCCERT_CONTEXT> doomed;
    PCCERT_CONTEXT found = nullptr;
    // Each call frees the context passed in, so found is never freed by hand, and the loop ends
    // with nothing left to release.
    while ((found = CertEnumCertificatesInStore(store, found)) != nullptr) {
        wchar_t name[128] = {};
        CertGetNameStringW(found, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 128);
        // The duplicate holds its own reference, which outlives the enumeration's release of
        // found.
        if (std::wstring(name) == TestAuthorityName)
            doomed.push_back(CertDuplicateCertificateContext(found));
    }
    for (PCCERT_CONTEXT certificate : doomed)
        CertDeleteCertificateFromStore(certificate); // frees the context too
}

struct CCertificateFree {
    void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using CCertificate = std::unique_ptr<const CERT_CONTEXT, CCertificateFree>;

// Decodes in two calls, the first only to learn the size; empty input or a failed decode gives an
// empty string.
std::string PemToDer(const std::string& pem)
{
    DWORD size = 0;
    if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr,
                                             nullptr))
        return std::string();
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(&der[0]), &size,
                              nullptr, nullptr))
        return std::string();
    der.resize(size);
    return der;
}

// Null when the text does not decode or is no X.509 certificate. The context keeps its own copy of
// the encoded bytes, so der may go out of scope.
CCertificate LoadCertificate(const std::string& pemPath)
{
    const std::string der = PemToDer(ReadFileText(pemPath));
    return CCertificate(der.empty() ? nullptr
                                    : CertCreateCertificateContext(X509_ASN_ENCODING,
                                                                   reinterpret_cast<const BYTE*>(der.data()),
                                                                   static_cast<DWORD>(der.size())));
}

} // namespace

// Checks the signature alone, not validity dates or trust, and consults no store; false also when
// either file fails to load.
bool SignatureVerifiesHere(const std::string& pemPath, const std::string& issuerPemPath)
{
    const CCertificate certificate = LoadCertificate(pemPath);
    const CCertificate issuer = LoadCertificate(issuerPemPath);
    return certificate && issuer &&
           CryptVerifyCertificateSignatureEx(0, X509_ASN_ENCODING, CRYPT_VERIFY_CERT_SIGN_SUBJECT_CERT,
                                             const_cast<PCERT_CONTEXT>(certificate.get()),
                                             CRYPT_VERIFY_CERT_SIGN_ISSUER_CERT,
                                             const_cast<PCERT_CONTEXT>(issuer.get()), 0, nullptr) != FALSE;
}

bool TrustTestAuthority(const std::string& pemPath)
{
    const std::string der = PemToDer(ReadFileText(pemPath));
    const CMachineRoot root = OpenMachineRoot();
    void* store = root.Store.get();
    // Tested before anything is removed, so a PEM that does not decode leaves the store as it was.
    if (der.empty() || !store)
        return false;
    RemoveTestAuthorities(store);
    return CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                            static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                            nullptr) != FALSE;
}

void ForgetTestAuthorities()
{
    const CMachineRoot root = OpenMachineRoot();
    if (root.Store)
        RemoveTestAuthorities(root.Store.get());
}

CTrustedTestAuthority::CTrustedTestAuthority(const std::string& pemPath) : IsTrusted(TrustTestAuthority(pemPath)) {}

CTrustedTestAuthority::~CTrustedTestAuthority()
{
    // Runs even if adding failed, and removes by name, so the first of two overlapping objects to
    // go ends the trust for both.
    ForgetTestAuthorities();
}

#else

CTrustedTestAuthority::CTrustedTestAuthority(const std::string& pemPath)
{
    // An empty text leaves the variable untouched; the final 1 lets setenv replace a value already
    // there.
    IsTrusted = !ReadFileText(pemPath).empty() && setenv("UPDATER_CA_FILE", pemPath.c_str(), 1) == 0;
}

CTrustedTestAuthority::~CTrustedTestAuthority()
{
    unsetenv("UPDATER_CA_FILE");
}

#endif
