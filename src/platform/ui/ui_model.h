// The UI library's element tree: windows, elements, images and drawing contexts, shared by both backends.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/ui_library.h"

enum class XKind { Layout, ShapeText, Button, ProgressBar, Element };

// A size along one axis: fixed pixels, a share of the free space (weight), a percentage of the parent's inner
// size, or the whole parent (fill). Auto sizes fill their cell; texts are drawn at their natural width.
struct XLength {
    enum Mode { Fill, Fixed, Weight, Percent } Mode = Fill;
    int Value = 0;
};

struct CUiImage {
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Pixels;  // premultiplied BGRA rows, top row first
    std::shared_ptr<void> Native;  // the backend's bitmap, if it keeps one, freed with the image
};

struct CUiBkManager {
    HIMAGE Normal = nullptr;
    HIMAGE Hover = nullptr;
    HIMAGE Pressed = nullptr;
};

struct CUiDraw {
    void* Native = nullptr; // the backend's device context
    int OriginX = 0;        // where the element's (0, 0) lies in the native context
    int OriginY = 0;
    std::vector<std::pair<XRect, uint32_t>> Fills; // every fill asked for, in order
};

struct CUiElement {
    XKind Kind = XKind::Element;
    int Id = 0;
    CUiWindow* Window = nullptr;
    CUiElement* Parent = nullptr;
    std::vector<std::unique_ptr<CUiElement>> Children;

    bool Vertical = true; // layouts: the direction children follow each other
    XLength Width, Height;
    int Padding[4] = {0, 0, 0, 0}; // inner margin: left, top, right, bottom
    bool Centered = false;         // centred in its cell across the parent's direction

    std::wstring Text;
    uint32_t TextColor = 0xFF000000;
    bool TextCentered = false;
    uint32_t BkColor = 0;
    bool HasBkColor = false;
    bool BkTransparent = false;
    bool Visible = true;
    bool HandCursor = false;
    bool MouseThrough = false;
    bool CloseButton = false;

    int Range = 100;
    int Position = 0;
    CUiBkManager Bk;
    int State = XSTATE_NORMAL;

    XRect Rect = {0, 0, 0, 0}; // in the window's client coordinates, set by the layout
    std::vector<std::pair<int, std::unique_ptr<XEventObject>>> Events;
    void* Native = nullptr; // the backend's child window for elements with an id
    // What the child window was last given, so that unchanged texts and places cost no native call.
    std::wstring NativeText;
    XRect NativeRect = {0, 0, 0, 0};
    bool NativeVisible = false;

    int RectWidth() const { return Rect.right - Rect.left; }
    int RectHeight() const { return Rect.bottom - Rect.top; }
    bool ShownOnScreen() const; // visible together with every parent
};

struct CUiWindow {
    std::unique_ptr<CUiElement> Root;
    std::map<int, CUiElement*> ById;

    int X = 0, Y = 0, Width = 0, Height = 0;
    bool CenterOnScreen = true;
    uint32_t BkColor = 0xFFFFFFFF;
    bool Maximizable = false;
    bool DragByBody = true;
    std::wstring Title;

    std::vector<std::pair<unsigned, std::unique_ptr<XEventObject>>> Messages;
    void* Native = nullptr;
    uint32_t LastRedrawTick = 0; // when the backend last repainted it all
    bool RedrawPending = false;  // a redraw waits for the backend's timer
    std::thread::id Thread; // the thread that built it and runs its handlers
    bool Alive = true;
};

// Parses a layout document; null when it is not one.
std::unique_ptr<CUiWindow> ParseLayoutDocument(const char* text);

// Places every element of the window; rectangles in window client coordinates.
void LayoutWindow(CUiWindow& window);

// Runs the handlers bound to a window message; true when one of them set the handled flag.
bool DispatchWindowMessage(CUiWindow& window, unsigned message, uintptr_t wParam, intptr_t lParam);
// Runs the handlers bound to an element event; true when one of them set the handled flag.
bool DispatchElementEvent(CUiElement& element, int event, HDRAW draw);
// Paints an element and those of its children that have no window of their own.
void PaintElement(CUiElement& element, CUiDraw& draw);
// The element's own reaction to a click: the caption's close button closes the window.
void ClickElement(CUiElement& element);
// Called by a backend once a window is gone: its destroy handlers have run and it takes no more messages.
void WindowDestroyed(CUiWindow& window);
// The number of windows that still exist.
int LiveWindowCount();
