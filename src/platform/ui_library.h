// The UI library the update window is built with: windows from a layout document, elements found by id,
// shape texts, a progress bar, flat drawing, event bindings and the message loop.
//
// Handles are opaque. Colours are 32-bit values 0xAABBGGRR: opacity in the top byte, then blue, green, red,
// as in a Windows COLORREF. The Win32 backend draws real windows; the headless backend keeps the same element
// tree without a screen and delivers cross-thread messages the same way.
#pragma once

#include <cstdint>
#include <functional>

struct CUiWindow;
struct CUiElement;
struct CUiImage;
struct CUiBkManager;
struct CUiDraw;

using HWINDOW = CUiWindow*;
using HELE = CUiElement*;
using HXCGUI = CUiElement*; // shapes (texts) are elements of their own kind
using HIMAGE = CUiImage*;
using HBKM = CUiBkManager*;
using HDRAW = CUiDraw*;
using HNATIVEWND = void*; // HWND on Windows

struct XRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Events and window messages the window uses.
enum : int {
    XE_PAINT = 2,
    XE_BNCLICK = 34,
};
enum : unsigned {
    XWM_DESTROY = 2,
};
// Background states of an element, for XBkM_AddImage.
enum : int {
    XSTATE_NORMAL = 16,
    XSTATE_HOVER = 32,
    XSTATE_PRESSED = 64,
};

// What a bound handler receives; which fields are set depends on the event.
struct XEventArgs {
    HELE Element = nullptr;
    HDRAW Draw = nullptr;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    bool* Handled = nullptr;
};

// A member binding: the handler and its name text, such as "&CWinUpdate::OnDraw".
struct XEventObject {
    const char* Name;
    std::function<int(const XEventArgs&)> Call;
};

// Library lifetime and the message loop.
bool XInitXCGUI(bool);
void XRunXCGUI(); // returns when no window is left
void XExitXCGUI();

// Windows.
HWINDOW XC_LoadLayoutFromStringUtf8(const char* layout, HXCGUI parent, HNATIVEWND owner);
void* XC_GetObjectByID(HWINDOW window, int id);
void XWnd_EnableMaxWindow(HWINDOW window, bool enable);
void XWnd_AdjustLayout(HWINDOW window);
bool XWnd_ShowWindow(HWINDOW window, int showCommand);
void XWnd_Redraw(HWINDOW window, bool immediate);
void XWnd_CloseWindow(HWINDOW window);
HNATIVEWND XWnd_GetHWND(HWINDOW window);
bool XC_IsHWINDOW(HWINDOW window); // any thread

// Sends a message to a native window and waits until its handlers have run on the window's thread; a window
// that no longer exists makes this a no-op returning 0. Any thread.
intptr_t XC_SendMessage(HNATIVEWND window, unsigned message, uintptr_t wParam, intptr_t lParam);

// Handles on this thread what is pending for its windows, so that senders waiting on them are released.
void XC_ProcessPendingMessages();

// Elements and shapes.
void XWidget_Show(HELE element, bool show);
bool XWidget_IsShow(HELE element);
void XEle_GetRect(HELE element, XRect* rect); // in the element's own drawing coordinates
void XEle_EnableBkTransparent(HELE element, bool enable);
HBKM XEle_GetBkManager(HELE element);
void XBkM_AddImage(HBKM manager, int state, HIMAGE image, int reserved);
HIMAGE XImage_LoadMemory(const void* bytes, int size);
void XShapeText_SetText(HXCGUI shape, const wchar_t* text);
const wchar_t* XShapeText_GetText(HXCGUI shape);
void XShape_Redraw(HXCGUI shape);
void XProgBar_SetRange(HELE bar, int range);
void XProgBar_SetPos(HELE bar, int position);
int XProgBar_GetPos(HELE bar);
void XDraw_FillRectColor(HDRAW draw, const XRect* rect, uint32_t color);

// Event registration: non-zero on success, when the library takes the event object; on 0 the caller keeps it.
int _XEle_RegEvent(HELE element, int event, XEventObject* object);
int _XWnd_RegEvent(HWINDOW window, unsigned message, XEventObject* object);

// Event objects for member handlers, one form per handler shape.
template <class T>
XEventObject* XMakeEvent(T* target, int (T::*handler)(HELE, HDRAW, bool*), const char* name)
{
    return new XEventObject{name, [=](const XEventArgs& a) { return (target->*handler)(a.Element, a.Draw, a.Handled); }};
}
template <class T>
XEventObject* XMakeEvent(T* target, int (T::*handler)(HELE, bool*), const char* name)
{
    return new XEventObject{name, [=](const XEventArgs& a) { return (target->*handler)(a.Element, a.Handled); }};
}
template <class T>
XEventObject* XMakeEvent(T* target, int (T::*handler)(uintptr_t, intptr_t, bool*), const char* name)
{
    return new XEventObject{name, [=](const XEventArgs& a) { return (target->*handler)(a.WParam, a.LParam, a.Handled); }};
}
template <class T>
XEventObject* XMakeEvent(T* target, int (T::*handler)(bool*), const char* name)
{
    return new XEventObject{name, [=](const XEventArgs& a) { return (target->*handler)(a.Handled); }};
}

// Binds a member handler together with its name text, as in XC_EVENT(this, &CWinUpdate::OnDraw).
#define XC_EVENT(target, member) XMakeEvent(target, member, #member)
