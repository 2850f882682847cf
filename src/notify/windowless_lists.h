// The lists and the notify of work that shows no window (a download ahead): what the window's object holds for
// an update, here held for nobody to show.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "notify/update_notify.h"

struct CWindowlessLists {
    CUiWindow* const NoWindow = nullptr;
    std::vector<UpdateFileEntry> DownloadList;
    std::mutex ListMutex;
    std::wstring TotalTimeText;
    int32_t UpdatedFileCount = 0;
    std::vector<std::string> DeferredFilePaths;
    std::vector<RemovedFileEntry> RemovedFiles;
    CRunTally Tally;
    CUpdateNotify Notify{NoWindow, DownloadList, ListMutex, TotalTimeText, UpdatedFileCount, DeferredFilePaths,
                         RemovedFiles, Tally};
};
