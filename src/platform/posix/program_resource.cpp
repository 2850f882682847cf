// Resources from the table the build embeds into the Linux program.
#include "platform/program_resource.h"

#include <cstring>

#include "embedded_resources.h"

bool FindProgramResource(const char* type, int id, const void** bytes, size_t* size)
{
    for (const SEmbeddedResource& resource : EmbeddedResources) {
        if (resource.Id == id && std::strcmp(resource.Type, type) == 0) {
            *bytes = resource.Bytes;
            *size = resource.Size;
            return true;
        }
    }
    return false;
}
