// The UI library's operations on the element tree; native work goes to the backend.
#include <algorithm>
#include <mutex>

#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_png.h"

namespace {

// Windows and images live until the library shuts down, so that a stale handle held by a worker thread is
// still safe to test (XC_IsHWINDOW) and to send to (the send is then a no-op).
struct CRegistry {
    // Guards both lists and every write of a window's Alive flag. The mutex is not recursive, so
    // it must not be held across a backend call that can end in WindowDestroyed, which takes it
    // again.
    std::mutex Lock;
    // Held by pointer, so the raw handles given out stay valid when the vector grows.
    std::vector<std::unique_ptr<CUiWindow>> Windows;
    std::vector<std::unique_ptr<CUiImage>> Images;
};

CRegistry& Registry()
{
    static CRegistry registry;
    return registry;
}

void ForEachElement(CUiElement& element, void (*action)(CUiElement&))
{
    // Parent first, then the children depth first. The action is a plain function pointer, so a
    // lambda passed here cannot capture.
    action(element);
    for (auto& child : element.Children)
        ForEachElement(*child, action);
}

// A box in window coordinates at 96 DPI, scaled to the window's DPI as the layout scales, in the element's own
// drawing coordinates.
XRect OwnDeviceBox(const CUiElement& element, const XRect& box)
{
    // Scaled before the subtraction, since element.Rect is already in device pixels. At 144 DPI a
    // box starting at 20 scales to 30; in an element whose Rect starts at 15 it begins at 15.
    const XRect scaled = ScaleRectForDpi(box, element.Window->Dpi);
    return XRect{scaled.left - element.Rect.left, scaled.top - element.Rect.top, scaled.right - element.Rect.left,
                 scaled.bottom - element.Rect.top};
}

// An image at its layout size (half its pixels), centred on the element.
XRect ImageBox(const CUiElement& element, const CUiImage& image)
{
    const XRect& r = element.LayoutRect;
    // A 48-pixel-wide image takes 24 layout pixels; on an element from 10 to 50 its left edge is
    // 10 + (40 - 24) / 2 = 18. An odd pixel count is rounded down.
    const int width = image.Width / ImagePixelsPerLayoutPixel, height = image.Height / ImagePixelsPerLayoutPixel;
    const int left = r.left + (r.right - r.left - width) / 2, top = r.top + (r.bottom - r.top - height) / 2;
    return OwnDeviceBox(element, XRect{left, top, left + width, top + height});
}

} // namespace

bool XInitXCGUI(bool)
{
    return BackendInit();
}

void XRunXCGUI()
{
    // With no live window the loop is not entered and the call returns at once.
    if (LiveWindowCount() > 0)
        BackendRunLoop();
}

void XExitXCGUI()
{
    CRegistry& registry = Registry();
    std::vector<CUiWindow*> open;
    {
        // The open windows are collected under the lock but destroyed after it is released,
        // because WindowDestroyed locks the registry itself.
        std::lock_guard<std::mutex> guard(registry.Lock);
        for (auto& window : registry.Windows)
            if (window->Alive)
                open.push_back(window.get());
    }
    for (CUiWindow* window : open)
        BackendDestroyWindow(*window);
    BackendExit();
    std::lock_guard<std::mutex> guard(registry.Lock);
    // From here every window, element and image handle dangles, so no other thread may still be
    // using one.
    registry.Windows.clear();
    registry.Images.clear();
}

HWINDOW XC_LoadLayoutFromStringUtf8(const char* layout, HXCGUI, HNATIVEWND)
{
    if (!layout)
        return nullptr;
    std::unique_ptr<CUiWindow> window = ParseLayoutDocument(layout);
    if (!window)
        return nullptr;
    // Thread and rectangles are filled in before the backend is given the window, so that it can
    // create the native children at their final places.
    window->Thread = std::this_thread::get_id();
    LayoutWindow(*window);
    BackendCreateWindow(*window);
    // Without a native window the model is freed on return, as it has not been registered yet.
    if (!window->Native)
        return nullptr;
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Only the owning pointer moves; the address the backend was given stays the same. The lock is
    // kept until back() is read, so another thread's window cannot be returned instead.
    Registry().Windows.push_back(std::move(window));
    return Registry().Windows.back().get();
}

void* XC_GetObjectByID(HWINDOW window, int id)
{
    if (!window)
        return nullptr;
    // find, not operator[], which would insert a null element for an unknown id, and
    // XWnd_AdjustLayout dereferences each entry of ById.
    auto it = window->ById.find(id);
    return it == window->ById.end() ? nullptr : it->second;
}

void XWnd_EnableMaxWindow(HWINDOW window, bool enable)
{
    if (window)
        window->Maximizable = enable;
}

void XWnd_AdjustLayout(HWINDOW window)
{
    if (!window)
        return;
    LayoutWindow(*window);
    for (auto& entry : window->ById)
        BackendSyncElement(*entry.second);
}

XRect ElementTextBox(const CUiElement& element)
{
    // Padding is taken off in layout pixels, so it scales with the DPI. An element from 10 to 110
    // with padding 4 and 6 gives 14 to 104; at 192 DPI that is 28 to 208, or 8 to 188 from the
    // element's own left edge of 20.
    const XRect& r = element.LayoutRect;
    return OwnDeviceBox(element, XRect{r.left + element.Padding[0], r.top + element.Padding[1],
                                       r.right - element.Padding[2], r.bottom - element.Padding[3]});
}

void ApplyWindowDpi(CUiWindow& window, int dpi)
{
    // Must be stored before the layout runs, which reads it from the window. Zero or a negative
    // value falls back to 96.
    window.Dpi = dpi > 0 ? dpi : BaseDpi;
    XWnd_AdjustLayout(&window);
}

bool XWnd_ShowWindow(HWINDOW window, int showCommand)
{
    if (!window || !window->Alive)
        return false;
    BackendShowWindow(*window, showCommand);
    return true;
}

void XWnd_Redraw(HWINDOW window, bool)
{
    if (window && window->Alive)
        BackendRedraw(*window);
}

void XWnd_CloseWindow(HWINDOW window)
{
    // A window that is already gone is skipped, so closing twice does no harm.
    if (window && window->Alive)
        BackendDestroyWindow(*window);
}

HNATIVEWND XWnd_GetHWND(HWINDOW window)
{
    return window ? window->Native : nullptr;
}

bool XC_IsHWINDOW(HWINDOW window)
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // The handle is only compared, not dereferenced, so an unknown pointer simply gives false.
    for (const auto& known : Registry().Windows)
        if (known.get() == window)
            return known->Alive;
    return false;
}

void XC_ProcessPendingMessages()
{
    BackendProcessPendingMessages();
}

intptr_t XC_SendMessage(HNATIVEWND window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    return BackendSendMessage(window, message, wParam, lParam);
}

void XWidget_Show(HELE element, bool show)
{
    if (!element)
        return;
    // Only this element's own flag changes. The whole subtree is synced because a child's presence
    // on screen depends on its parents; a child hidden by itself stays hidden.
    element->Visible = show;
    ForEachElement(*element, [](CUiElement& e) { BackendSyncElement(e); });
}

bool XWidget_IsShow(HELE element)
{
    return element && element->ShownOnScreen();
}

void XEle_GetRect(HELE element, XRect* rect)
{
    if (element && rect)
        *rect = XRect{0, 0, element->RectWidth(), element->RectHeight()};
}

void XEle_EnableBkTransparent(HELE element, bool enable)
{
    if (element)
        element->BkTransparent = enable;
}

HBKM XEle_GetBkManager(HELE element)
{
    // Points into the element, so it lives as long as the element does and is not the caller's to
    // free.
    return element ? &element->Bk : nullptr;
}

void XBkM_AddImage(HBKM manager, int state, HIMAGE image, int)
{
    if (!manager)
        return;
    // The image is borrowed from the registry. Null clears the state's image, and other state
    // values are ignored.
    if (state == XSTATE_NORMAL)
        manager->Normal = image;
    else if (state == XSTATE_HOVER)
        manager->Hover = image;
    else if (state == XSTATE_PRESSED)
        manager->Pressed = image;
}

HIMAGE XImage_LoadMemory(const void* bytes, int size)
{
    // A negative size must stop here: the cast to size_t below would turn it into a huge length.
    if (!bytes || size <= 0)
        return nullptr;
    CPngPixels decoded;
    if (!DecodePng(bytes, static_cast<size_t>(size), &decoded))
        return nullptr;
    auto image = std::make_unique<CUiImage>();
    image->Width = decoded.Width;
    image->Height = decoded.Height;
    image->Pixels = std::move(decoded.Pixels);
    BackendAdoptImage(*image);
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Each call adds an image, even for the same bytes, and it is kept until XExitXCGUI.
    Registry().Images.push_back(std::move(image));
    return Registry().Images.back().get();
}

void XShapeText_SetText(HXCGUI shape, const wchar_t* text)
{
    if (!shape)
        return;
    shape->Text = text ? text : L"";
    BackendSyncElement(*shape);
}

const wchar_t* XShapeText_GetText(HXCGUI shape)
{
    // Points into the element's own string, so the next XShapeText_SetText may invalidate it.
    return shape ? shape->Text.c_str() : L"";
}

void XShape_Redraw(HXCGUI shape)
{
    if (shape)
        BackendRedrawElement(*shape);
}

void XProgBar_SetRange(HELE bar, int range)
{
    if (bar)
        bar->Range = range;
}

void XProgBar_SetPos(HELE bar, int position)
{
    // The inner max keeps the upper bound from falling below 0, as std::clamp requires. With a
    // range of 100, position 130 becomes 100. The range in force now counts, so set it first.
    if (bar)
        bar->Position = std::clamp(position, 0, std::max(bar->Range, 0));
}

int XProgBar_GetPos(HELE bar)
{
    return bar ? bar->Position : 0;
}

void XDraw_FillRectColor(HDRAW draw, const XRect* rect, uint32_t color)
{
    if (!draw || !rect)
        return;
    // Recorded as the caller gave it, without the drawing origin added.
    draw->Fills.emplace_back(*rect, color);
    BackendFillRect(*draw, *rect, color);
}

int _XEle_RegEvent(HELE element, int event, XEventObject* object)
{
    if (!element || !object)
        return 0;
    // The element owns the object from here. Several handlers for one event are kept and run in
    // the order of registration.
    element->Events.emplace_back(event, std::unique_ptr<XEventObject>(object));
    return 1;
}

int _XWnd_RegEvent(HWINDOW window, unsigned message, XEventObject* object)
{
    if (!window || !object)
        return 0;
    window->Messages.emplace_back(message, std::unique_ptr<XEventObject>(object));
    return 1;
}

bool DispatchWindowMessage(CUiWindow& window, unsigned message, uintptr_t wParam, intptr_t lParam)
{
    // One flag is shared by all handlers, and a handler that sets it does not stop the later ones.
    bool handled = false;
    // By index: a handler may register further handlers while this runs.
    for (size_t i = 0; i < window.Messages.size(); ++i)
        if (window.Messages[i].first == message)
            window.Messages[i].second->Call(XEventArgs{nullptr, nullptr, wParam, lParam, &handled});
    return handled;
}

bool DispatchElementEvent(CUiElement& element, int event, HDRAW draw)
{
    // Events may grow during a call too. Growth moves only the pointers, so the object being
    // called stays where it is.
    bool handled = false;
    for (size_t i = 0; i < element.Events.size(); ++i)
        if (element.Events[i].first == event)
            element.Events[i].second->Call(XEventArgs{&element, draw, 0, 0, &handled});
    return handled;
}

void PaintElement(CUiElement& element, CUiDraw& draw)
{
    if (!element.Visible)
        return;
    // A paint handler that sets the flag replaces the background, image and text; the children are
    // still painted below.
    if (!DispatchElementEvent(element, XE_PAINT, &draw)) {
        const XRect own = {0, 0, element.RectWidth(), element.RectHeight()};
        if (element.HasBkColor && !element.BkTransparent)
            BackendFillRect(draw, own, element.BkColor);
        // A missing image falls back: pressed to hover, then to normal. A pressed element with
        // only hover and normal images shows the hover one.
        const CUiImage* image = element.State == XSTATE_PRESSED && element.Bk.Pressed ? element.Bk.Pressed
                                : element.State != XSTATE_NORMAL && element.Bk.Hover  ? element.Bk.Hover
                                                                                      : element.Bk.Normal;
        if (image) {
            draw.Images.push_back(ImageBox(element, *image));
            BackendDrawImage(draw, draw.Images.back(), *image);
        }
        if (!element.Text.empty())
            BackendDrawText(draw, ElementTextBox(element), element.Text, element.TextColor, element.TextCentered);
    }
    for (auto& child : element.Children) {
        if (child->Native)
            continue; // paints itself
        // Both rectangles are in window device pixels, so their difference is the child's offset
        // in its parent. Offsets add up on the way down: 20 to 50 adds 30, and a grandchild at 65
        // adds 15 more. They are taken back afterwards so that the next sibling starts from the
        // same origin.
        const int dx = child->Rect.left - element.Rect.left, dy = child->Rect.top - element.Rect.top;
        draw.OriginX += dx;
        draw.OriginY += dy;
        PaintElement(*child, draw);
        draw.OriginX -= dx;
        draw.OriginY -= dy;
    }
}

void ClickElement(CUiElement& element)
{
    // Handlers run before the close. If one has closed the window itself, XWnd_CloseWindow finds
    // it no longer alive and does nothing.
    DispatchElementEvent(element, XE_BNCLICK, nullptr);
    if (element.CloseButton)
        XWnd_CloseWindow(element.Window);
}

void WindowDestroyed(CUiWindow& window)
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    // Only the flag changes; the object stays in the registry, which is why LiveWindowCount counts
    // flags and not entries.
    window.Alive = false;
}

int LiveWindowCount()
{
    std::lock_guard<std::mutex> guard(Registry().Lock);
    return static_cast<int>(std::count_if(Registry().Windows.begin(), Registry().Windows.end(),
                                          [](const auto& window) { return window->Alive; }));
}
