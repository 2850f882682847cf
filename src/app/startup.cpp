// The start-up sequence of the updater.
#include "app/startup.h"

int RunUpdater()
{
    return 0;
}
