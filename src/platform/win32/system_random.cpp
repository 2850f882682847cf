// SystemRandomBytes on Windows: the system's preferred generator through BCrypt.
#include "platform/system_random.h"

#include <windows.h>
#include <bcrypt.h>

// The preferred generator needs no algorithm provider to be opened, and so none registered: a 32-bit program
// in a prefix or an installation that lacks the providers' 32-bit registration (CryptAcquireContext fails
// there) still draws.
bool SystemRandomBytes(void* buffer, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ULONG part = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        bytes += part;
        size -= part;
    }
    return true;
}
