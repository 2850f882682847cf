// Drives update.exe for the demo when nobody sits at the display: waits for the check's result, presses the
// start button, and saves screenshots at the result, during a download and at the summary.
// Usage: demo_driver <update.exe> <working folder> <screenshot folder>
#include <cstdio>
#include <string>

#include "e2e/desktop.h"
#include "platform/text_encoding.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_driver <update.exe> <working folder> <screenshot folder>\n");
        return 2;
    }
    const std::string shots = argv[3];
    CProcess updater(argv[1], argv[2]);
    HWND window = WaitForWindow(updater.Id(), L"UpdaterWindow", L"在线更新系统", 30000);
    if (!window) {
        std::fprintf(stderr, "demo: the update window did not appear\n");
        return 1;
    }
    for (int i = 0; i < 1500 && IsWindow(window) && !ChildVisible(window, 7); ++i)
        Sleep(20);
    Sleep(300);
    SaveScreenshot(window, shots + "\\1-check-result.png");
    if (ChildVisible(window, 7)) {
        SendMessageW(GetDlgItem(window, 7), BM_CLICK, 0, 0);
        bool during = false, summary = false;
        while (IsWindow(window)) {
            const std::wstring status = ChildText(window, 1);
            if (!during && status.rfind(L"正在下载补丁", 0) == 0 && ChildText(window, 2) != L"已完成：0%") {
                Sleep(300); // the figures change first; the screen follows at its next paint
                during = SaveScreenshot(window, shots + "\\2-downloading.png");
            }
            if (!summary && status.rfind(L"文件更新完毕", 0) == 0) {
                summary = SaveScreenshot(window, shots + "\\3-summary.png");
                std::printf("summary: %s\n", WideToUtf8(status).c_str());
            }
            Sleep(5);
        }
    }
    DWORD code = 1;
    updater.WaitForExit(60000, &code);
    return static_cast<int>(code);
}
