// CWinUpdate's construction, the window built from the layout resource, and its workers.
#include "ui/win_update.h"

#include <system_error>
#include <thread>

#include "check/install_line.h"
#include "download/rate_caps.h"
#include "platform/program_resource.h"
#include "ui/worker_threads.h"

namespace {

const int LayoutResourceId = 108;
const int CloseImageIds[3] = {103, 104, 105};
const int CloseImageStates[3] = {XSTATE_NORMAL, XSTATE_HOVER, XSTATE_PRESSED};

} // namespace

CWinUpdate::CWinUpdate(const std::string& serverBase, const std::string& publicKey)
    : ServerBase(serverBase), PublicKey(publicKey), Channel(InstallChannel())
{
    CheckUrl = serverBase + CheckPathFor(Channel);
    Report.Channel = Channel;
    DownloadSettings.MaxBytesPerSecond = ForegroundRateCap();
}

CWinUpdate::~CWinUpdate()
{
    // The window's handlers use this object: a window still open (a test's, or one the library would destroy at
    // its exit) is closed while the object is whole, and workers' sends to it become no-ops. No run ended there,
    // so nothing is reported.
    if (XC_IsHWINDOW(WindowHandle)) {
        ReportSent = true;
        XWnd_CloseWindow(WindowHandle);
    }
    // A worker may be blocked sending to the window this thread owned: let its message through meanwhile.
    while (!Workers.WaitFor(20))
        XC_ProcessPendingMessages();
}

HIMAGE CWinUpdate::LoadPngImage(int id)
{
    const void* bytes = nullptr;
    size_t size = 0;
    if (!FindProgramResource("PNG", id, &bytes, &size))
        return nullptr;
    return XImage_LoadMemory(bytes, static_cast<int>(size));
}

bool CWinUpdate::InitWindow()
{
    if (!BuildWindow())
        return false;
    if (!StartWorker(UpdateCheckThread))
        ShowStatus(L"连接更新服务器失败!");
    return true;
}

bool CWinUpdate::BuildWindow()
{
    const void* bytes = nullptr;
    size_t size = 0;
    if (!FindProgramResource("BYTES", LayoutResourceId, &bytes, &size) || size == 0)
        return false;
    // The resource is not NUL-terminated: copy it into a buffer one byte longer.
    std::string layout(static_cast<const char*>(bytes), size);
    WindowHandle = XC_LoadLayoutFromStringUtf8(layout.c_str(), nullptr, nullptr);
    if (!WindowHandle)
        return false;

    StatusText = static_cast<HXCGUI>(XC_GetObjectByID(WindowHandle, 1));
    DoneText = static_cast<HXCGUI>(XC_GetObjectByID(WindowHandle, 2));
    SizeText = static_cast<HXCGUI>(XC_GetObjectByID(WindowHandle, 3));
    TimeText = static_cast<HXCGUI>(XC_GetObjectByID(WindowHandle, 4));
    SpeedText = static_cast<HXCGUI>(XC_GetObjectByID(WindowHandle, 5));
    StartButton = static_cast<HELE>(XC_GetObjectByID(WindowHandle, 7));
    CloseButton = static_cast<HELE>(XC_GetObjectByID(WindowHandle, 8));
    ProgressBar = static_cast<HELE>(XC_GetObjectByID(WindowHandle, 6));

    XProgBar_SetRange(ProgressBar, 100);
    XProgBar_SetPos(ProgressBar, 0);
    XEle_EnableBkTransparent(ProgressBar, true);

    HBKM closeImages = XEle_GetBkManager(CloseButton);
    for (int i = 0; i < 3; ++i)
        XBkM_AddImage(closeImages, CloseImageStates[i], LoadPngImage(CloseImageIds[i]), 0);

    BindHandlers();
    XShapeText_SetText(StatusText, L"正在连接更新服务器...");
    XWnd_EnableMaxWindow(WindowHandle, false);
    XWnd_AdjustLayout(WindowHandle);
    XWnd_ShowWindow(WindowHandle, 5); // SW_SHOW
    return true;
}

void CWinUpdate::BindHandlers()
{
    // A binding the library refuses is dropped; that handler stays unbound.
    auto bind = [](int registered, XEventObject* object) {
        if (registered == 0)
            delete object;
    };
    XEventObject* object = XC_EVENT(this, &CWinUpdate::OnDraw);
    bind(_XEle_RegEvent(ProgressBar, XE_PAINT, object), object);
    object = XC_EVENT(this, &CWinUpdate::OnBtnClick);
    bind(_XEle_RegEvent(StartButton, XE_BNCLICK, object), object);
    object = XC_EVENT(this, &CWinUpdate::OnWndOther);
    bind(_XWnd_RegEvent(WindowHandle, WM_UPDATE_STATUS, object), object);
    object = XC_EVENT(this, &CWinUpdate::OnWndDestroy);
    bind(_XWnd_RegEvent(WindowHandle, XWM_DESTROY, object), object);
}

bool CWinUpdate::WorkersRunning()
{
    return Workers.Running();
}

bool CWinUpdate::StartWorker(void (*body)(CWinUpdate*))
{
    Workers.Start();
    try {
        std::thread([this, body] {
            body(this);
            Workers.Finish();
        }).detach();
    } catch (const std::system_error&) {
        Workers.Finish();
        return false;
    }
    return true;
}
