// Trust in the test certificate authority that tools/make-test-certs.sh makes, for one test program's run.
#pragma once

#include <string>

// While it exists, the updater's HTTPS clients trust the authority in a PEM file: on Windows it sits in the
// (Wine prefix's) machine-wide root store, on Linux the native build's UPDATER_CA_FILE names it. Nothing of
// the machine's own trust is touched.
class CTrustedTestAuthority {
public:
    explicit CTrustedTestAuthority(const std::string& pemPath);
    ~CTrustedTestAuthority();
    CTrustedTestAuthority(const CTrustedTestAuthority&) = delete;
    CTrustedTestAuthority& operator=(const CTrustedTestAuthority&) = delete;
    bool Trusted() const { return IsTrusted; }

private:
    bool IsTrusted = false;
};

// The test authority's name, as the certificates carry it.
extern const wchar_t* const TestAuthorityName;

#ifdef _WIN32
// Puts the authority into the machine-wide root store in place of any test authority of an earlier run.
bool TrustTestAuthority(const std::string& pemPath);
// Takes every test authority out of that store again.
void ForgetTestAuthorities();
// Whether the system's own certificate code verifies the signature on a certificate with its issuer's key, both
// PEM files: what a chain check does for each link.
bool SignatureVerifiesHere(const std::string& pemPath, const std::string& issuerPemPath);
#endif
