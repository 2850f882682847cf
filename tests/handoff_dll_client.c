/* A client in plain C that completes the hand-off through update_handoff.dll beside it: linked against the import
   library, or (HANDOFF_LOAD_AT_RUN_TIME) finding the functions with LoadLibrary and GetProcAddress, as a client
   built without the import library would. Usage: <program> <program-folder> <expected version>; it exits with the
   hand-off's result, or with one of the codes below. */
#include <stdio.h>
#include <string.h>

#ifdef HANDOFF_LOAD_AT_RUN_TIME
#include <windows.h>
#endif

#include "update_handoff.h"

#define CLIENT_BAD_ARGUMENTS 64
#define CLIENT_NO_LIBRARY 65
#define CLIENT_OTHER_VERSION 66

int main(int argc, char** argv)
{
    UpdateHandOffFunction complete;
    UpdateHandOffVersionFunction version;
#ifdef HANDOFF_LOAD_AT_RUN_TIME
    HMODULE library = LoadLibraryA("update_handoff.dll");
    if (!library)
        return CLIENT_NO_LIBRARY;
    /* Through a function type without parameters: GetProcAddress's own type is only a placeholder. */
    complete = (UpdateHandOffFunction)(void (*)(void))GetProcAddress(library, "CompleteUpdateHandOff");
    version = (UpdateHandOffVersionFunction)(void (*)(void))GetProcAddress(library, "UpdateHandOffVersion");
    if (!complete || !version)
        return CLIENT_NO_LIBRARY;
#else
    complete = CompleteUpdateHandOff;
    version = UpdateHandOffVersion;
#endif
    if (argc != 3)
        return CLIENT_BAD_ARGUMENTS;
    if (strcmp(version(), argv[2]) != 0) {
        printf("update_handoff.dll is version %s, not %s\n", version(), argv[2]);
        return CLIENT_OTHER_VERSION;
    }
    /* No wait: the record names the test that prepared the folder, which outlives any wait. */
    return complete(argv[1], 0u);
}
