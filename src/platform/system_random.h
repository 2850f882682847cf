// Random bytes from the operating system's own generator, for draws that must differ between installs.
#pragma once

#include <cstddef>

// Fills the buffer; false when the system's generator failed, and then the buffer holds nothing to use.
bool SystemRandomBytes(void* buffer, size_t size);
