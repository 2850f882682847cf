// The entry of the Linux build of the updater; no argument is read.
#include "app/startup.h"

int main()
{
    return RunUpdater();
}
