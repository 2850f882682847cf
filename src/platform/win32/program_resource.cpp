// Resources from the executable's resource section.
#include "platform/program_resource.h"

#include <windows.h>

// Finds a resource of the running executable by type and number and points the caller at it in
// place: the bytes belong to the module, and failure leaves both outputs untouched.
bool FindProgramResource(const char* type, int id, const void** bytes, size_t* size)
{
    HMODULE module = GetModuleHandleW(nullptr);
    if (!module)
        return false;
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), type);
    if (!found)
        return false;
    DWORD length = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    // LockResource only turns the handle into a pointer, so no unlock or free has to follow.
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data)
        return false;
    *bytes = data;
    *size = length;
    return true;
}
