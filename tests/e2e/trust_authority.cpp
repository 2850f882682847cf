// Trusts the test authority in this Wine prefix's machine-wide root store, or forgets it again: the demo over
// HTTPS trusts its server's authority the way an administrator installs a company's own.
// Usage: trust_authority add <ca.pem> | trust_authority remove
#include <cstdio>
#include <string>

#include "support/test_authority.h"

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "add" && argc == 3)
        return TrustTestAuthority(argv[2]) ? 0 : 1;
    if (command == "remove" && argc == 2) {
        ForgetTestAuthorities();
        return 0;
    }
    std::fprintf(stderr, "usage: trust_authority add <ca.pem> | trust_authority remove\n");
    return 2;
}
