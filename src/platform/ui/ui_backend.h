// What the UI library needs from a backend: native windows, drawing primitives and message delivery.
// Implemented by platform/win32/ui_backend.cpp and ui_drawing.cpp (real windows), and by the files of the same
// names in platform/posix (headless).
#pragma once

#include <memory>

#include "platform/ui/ui_model.h"

bool BackendInit();
void BackendExit();

// Creates the native window (hidden) and a child window for every element with an id.
void BackendCreateWindow(CUiWindow& window);
void BackendShowWindow(CUiWindow& window, int showCommand);
void BackendDestroyWindow(CUiWindow& window); // leads to WindowDestroyed
void BackendRedraw(CUiWindow& window);
void BackendRedrawElement(CUiElement& element);
// Brings the native side in line with an element's text, visibility and rectangle.
void BackendSyncElement(CUiElement& element);
void BackendRunLoop(); // until no window is left
void BackendProcessPendingMessages();
intptr_t BackendSendMessage(HNATIVEWND window, unsigned message, uintptr_t wParam, intptr_t lParam);

// Drawing: set up by BackendInit, ended by BackendExit.
void BackendDrawingInit();
void BackendDrawingExit();
// Gives a decoded image what the backend draws it with.
void BackendAdoptImage(CUiImage& image);
void BackendFillRect(CUiDraw& draw, const XRect& rect, uint32_t color);
void BackendDrawText(CUiDraw& draw, const XRect& rect, const std::wstring& text, uint32_t color, bool centered);
// The size one line of text takes in the font BackendDrawText uses at that DPI.
void BackendMeasureText(const std::wstring& text, int dpi, int* width, int* height);
// Draws the image stretched over the rectangle.
void BackendDrawImage(CUiDraw& draw, const XRect& rect, const CUiImage& image);
