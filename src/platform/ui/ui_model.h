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

// The layout document's pixels are those of a display at 96 DPI; a window on another display is laid out in
// those pixels and then scaled as a whole by ScaleForDpi, so that it looks the same at every scale.
const int BaseDpi = 96;
// Images are drawn at twice their size in the layout, so that they stay sharp up to 192 DPI.
const int ImagePixelsPerLayoutPixel = 2;

// A length in the layout's pixels at a display's DPI, rounded to the nearest device pixel.
int ScaleForDpi(int value, int dpi);
// A rectangle in the layout's pixels at a display's DPI: its edges are scaled, so that neighbours stay adjacent.
XRect ScaleRectForDpi(const XRect& rect, int dpi);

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
    int Dpi = BaseDpi;      // of the window drawn: fonts are made for it
    int OriginX = 0;        // where the element's (0, 0) lies in the native context
    int OriginY = 0;
    std::vector<std::pair<XRect, uint32_t>> Fills; // every fill asked for, in order
    std::vector<XRect> Images;                     // where each image was drawn, in order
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

    XRect LayoutRect = {0, 0, 0, 0}; // in the window's client coordinates at 96 DPI, set by the layout
    XRect Rect = {0, 0, 0, 0};       // the same in device pixels at the window's DPI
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

    int X = 0, Y = 0, Width = 0, Height = 0; // the layout's frame, at 96 DPI
    int Dpi = BaseDpi;                        // of the display the window is on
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

    int DeviceWidth() const { return ScaleForDpi(Width, Dpi); }
    int DeviceHeight() const { return ScaleForDpi(Height, Dpi); }
};

// Parses a layout document; null when it is not one.
std::unique_ptr<CUiWindow> ParseLayoutDocument(const char* text);

// Places every element of the window; rectangles in window client coordinates, at 96 DPI and at the window's.
void LayoutWindow(CUiWindow& window);
// Takes the DPI of the display the window is now on: lays it out anew and moves the native children.
void ApplyWindowDpi(CUiWindow& window, int dpi);

// Runs the handlers bound to a window message; true when one of them set the handled flag.
bool DispatchWindowMessage(CUiWindow& window, unsigned message, uintptr_t wParam, intptr_t lParam);
// Runs the handlers bound to an element event; true when one of them set the handled flag.
bool DispatchElementEvent(CUiElement& element, int event, HDRAW draw);
// Where an element's text is drawn: inside its padding, in its own drawing coordinates at the window's DPI.
XRect ElementTextBox(const CUiElement& element);
// Paints an element and those of its children that have no window of their own.
void PaintElement(CUiElement& element, CUiDraw& draw);
// The element's own reaction to a click: the caption's close button closes the window.
void ClickElement(CUiElement& element);
// Called by a backend once a window is gone: its destroy handlers have run and it takes no more messages.
void WindowDestroyed(CUiWindow& window);
// The number of windows that still exist.
int LiveWindowCount();
