// The headless UI backend: the element tree without a screen, with synchronous delivery of messages sent
// from other threads onto the thread that runs the loop.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/ui/ui_backend.h"

namespace {

struct CPendingSend {
    CUiWindow* Window;
    unsigned Message;
    uintptr_t WParam;
    intptr_t LParam;
    intptr_t Result = 0;
    bool Taken = false; // the loop is handling it: the sender waits for Done, whatever happens to the window
    bool Done = false;
};

struct CDelivery {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<CPendingSend*> Queue;
};

CDelivery& Delivery()
{
    static CDelivery delivery;
    return delivery;
}

intptr_t Dispatch(CUiWindow& window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    DispatchWindowMessage(window, message, wParam, lParam);
    return 0;
}

} // namespace

bool BackendInit()
{
    BackendDrawingInit();
    return true;
}

void BackendExit()
{
    BackendDrawingExit();
}

void BackendCreateWindow(CUiWindow& window)
{
    window.Native = &window; // the native handle is the window itself
}

void BackendShowWindow(CUiWindow&, int) {}

void BackendDestroyWindow(CUiWindow& window)
{
    DispatchWindowMessage(window, XWM_DESTROY, 0, 0);
    WindowDestroyed(window);
    std::lock_guard<std::mutex> guard(Delivery().Lock);
    Delivery().Changed.notify_all();
}

void BackendRedraw(CUiWindow& window)
{
    CUiDraw draw;
    draw.Dpi = window.Dpi;
    PaintElement(*window.Root, draw);
}

void BackendRedrawElement(CUiElement&) {}

void BackendSyncElement(CUiElement&) {}

namespace {

// Handles the oldest queued send, with the delivery lock held on entry and on return.
void DeliverFirst(CDelivery& delivery, std::unique_lock<std::mutex>& lock)
{
    CPendingSend* send = delivery.Queue.front();
    delivery.Queue.pop_front();
    send->Taken = true;
    lock.unlock();
    if (XC_IsHWINDOW(send->Window))
        send->Result = Dispatch(*send->Window, send->Message, send->WParam, send->LParam);
    lock.lock();
    send->Done = true;
    delivery.Changed.notify_all();
}

} // namespace

void BackendRunLoop()
{
    CDelivery& delivery = Delivery();
    std::unique_lock<std::mutex> lock(delivery.Lock);
    while (LiveWindowCount() > 0) {
        if (delivery.Queue.empty()) {
            delivery.Changed.wait(lock);
            continue;
        }
        DeliverFirst(delivery, lock);
    }
}

void BackendProcessPendingMessages()
{
    CDelivery& delivery = Delivery();
    std::unique_lock<std::mutex> lock(delivery.Lock);
    while (!delivery.Queue.empty())
        DeliverFirst(delivery, lock);
}

intptr_t BackendSendMessage(HNATIVEWND native, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    auto* window = static_cast<CUiWindow*>(native);
    if (!XC_IsHWINDOW(window))
        return 0;
    if (window->Thread == std::this_thread::get_id())
        return Dispatch(*window, message, wParam, lParam);

    CDelivery& delivery = Delivery();
    CPendingSend send{window, message, wParam, lParam};
    std::unique_lock<std::mutex> lock(delivery.Lock);
    delivery.Queue.push_back(&send);
    delivery.Changed.notify_all();
    // A send under way is waited for even when its handler closes the window: the loop writes its result here.
    delivery.Changed.wait(lock, [&] { return send.Done || (!send.Taken && !XC_IsHWINDOW(window)); });
    if (!send.Done) // the window went away first: the message is dropped, as a send to a dead window is
        delivery.Queue.erase(std::remove(delivery.Queue.begin(), delivery.Queue.end(), &send), delivery.Queue.end());
    return send.Result;
}
