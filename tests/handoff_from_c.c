/* A client written in C: the hand-off header must compile as C and link against its C++ implementation. */
#include "handoff/update_handoff.h"

int HandOffFromC(const char* programFolder);

int HandOffFromC(const char* programFolder)
{
    return CompleteUpdateHandOff(programFolder, 0u);
}
