// The Unicode GUI entry of update.exe; instance, command line and show state are not used.
#include <windows.h>

#include "app/startup.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return RunUpdater();
}
