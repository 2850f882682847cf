/* A stand-in for the client kq.exe that uses update_handoff.dll as a studio's client would: plain C, linked with
   the release's import library (the link line of the client's docs). It appends its command line to
   kq_started.txt in its working folder and, when started with --handle-update-request, completes the pending
   self-update in its own folder and appends the result's number to kq_handoff.txt. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "update_handoff.h"

/* Appends one line to a file of the working folder; the files are read once the client has ended. */
static void Record(const char* file, const char* line)
{
    FILE* out = fopen(file, "ab");
    if (!out)
        return;
    fprintf(out, "%s\n", line);
    fclose(out);
}

int main(int argc, char** argv)
{
    char folder[MAX_PATH];
    char result[16];
    DWORD length;
    char* slash;

    Record("kq_started.txt", GetCommandLineA());
    if (argc < 2 || strcmp(argv[1], "--handle-update-request") != 0)
        return 0;
    /* The folder of this program, in the system's narrow encoding, as the record's paths are. */
    length = GetModuleFileNameA(NULL, folder, sizeof folder);
    if (length == 0 || length == sizeof folder)
        return 1;
    slash = strrchr(folder, '\\');
    if (slash)
        *slash = '\0';
    sprintf(result, "%d", CompleteUpdateHandOff(folder, 30000u));
    Record("kq_handoff.txt", result);
    return 0;
}
