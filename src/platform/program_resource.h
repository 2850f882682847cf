// The program's own embedded resources: the window layout, the close-button images and the icon.
#pragma once

#include <cstddef>

// Finds the resource of a type ("BYTES", "PNG") and id; false when the program has none.
bool FindProgramResource(const char* type, int id, const void** bytes, size_t* size);
