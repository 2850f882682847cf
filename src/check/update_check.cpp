// The update check request.
#include "check/update_check.h"

#include "ui/win_update.h"

void UpdateCheckThread(CWinUpdate* app)
{
    app->SendStatus(STATUS_CONNECT_FAILED, 0);
}
