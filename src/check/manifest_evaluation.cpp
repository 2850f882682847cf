// The evaluation of the server's file list against the disk.
#include "ui/win_update.h"

int CWinUpdate::EvaluateManifest(std::string)
{
    return 0;
}
