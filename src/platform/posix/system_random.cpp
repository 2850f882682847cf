// SystemRandomBytes natively: the kernel's generator.
#include "platform/system_random.h"

#include <cerrno>
#include <sys/random.h>

// Loops because getrandom may return fewer bytes than asked; after false the buffer may be partly
// filled.
bool SystemRandomBytes(void* buffer, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            // Interrupted by a signal before any byte came: ask again.
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}
