// The update window on displays of other scales: the same layout scaled, texts that still fit, the close
// button's 2x images drawn at the button's size, and the area filter that resizes them.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "platform/ui/ui_backend.h"
#include "platform/ui/ui_image_scale.h"
#include "platform/text_encoding.h"
#include "platform/ui/ui_model.h"
#include "support/ui_session.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// 150 % and 200 %, with 125 % for edges that fall between pixels, and back to 100 %.
const int Scales[] = {96, 120, 144, 192, 96};

using CRects = std::vector<std::pair<const CUiElement*, XRect>>;

void CollectRects(const CUiElement& element, CRects& out)
{
    out.emplace_back(&element, element.Rect);
    for (const auto& child : element.Children)
        CollectRects(*child, out);
}

std::string Text(const XRect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Within the rounding of one edge to a whole pixel.
bool CloseTo(int actual, int at96, int dpi)
{
    return std::abs(actual - at96 * dpi / 96.0) <= 0.5;
}

// The window goes to a display of that scale, as the system tells it where there is one.
void MoveToDisplay(CUiWindow& window, int dpi)
{
#ifdef _WIN32
    auto* hwnd = static_cast<HWND>(window.Native);
    RECT suggested = {40, 30, 40 + ScaleForDpi(480, dpi), 30 + ScaleForDpi(180, dpi)};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    RECT frame;
    GetWindowRect(hwnd, &frame);
    EXPECT_EQ(Text(XRect{40, 30, suggested.right, suggested.bottom}),
              Text(XRect{frame.left, frame.top, frame.right, frame.bottom}))
        << "the window takes the rectangle suggested";
#else
    ApplyWindowDpi(window, dpi);
#endif
    ASSERT_EQ(dpi, window.Dpi);
}

void ExpectScaled(const CUiWindow& window, const CRects& at96)
{
    const int dpi = window.Dpi;
    EXPECT_TRUE(CloseTo(window.DeviceWidth(), 480, dpi)) << window.DeviceWidth();
    EXPECT_TRUE(CloseTo(window.DeviceHeight(), 180, dpi)) << window.DeviceHeight();
    for (const auto& entry : at96) {
        const XRect& now = entry.first->Rect;
        const XRect& before = entry.second;
        EXPECT_TRUE(CloseTo(now.left, before.left, dpi) && CloseTo(now.top, before.top, dpi) &&
                    CloseTo(now.right, before.right, dpi) && CloseTo(now.bottom, before.bottom, dpi))
            << "element " << entry.first->Id << " at 96 DPI " << Text(before) << ", now " << Text(now);
    }
#ifdef _WIN32
    // The child windows, which the mouse and screen readers find, are where the elements now are.
    for (const auto& entry : window.ById) {
        RECT child;
        GetWindowRect(static_cast<HWND>(entry.second->Native), &child);
        MapWindowPoints(nullptr, static_cast<HWND>(window.Native), reinterpret_cast<POINT*>(&child), 2);
        EXPECT_EQ(Text(entry.second->Rect), Text(XRect{child.left, child.top, child.right, child.bottom}))
            << "element " << entry.first;
    }
#endif
}

void ExpectTextsFit(const std::vector<const CUiElement*>& texts, int dpi)
{
    for (const CUiElement* element : texts) {
        int width = 0, height = 0;
        BackendMeasureText(element->Text, dpi, &width, &height);
        const XRect box = ElementTextBox(*element);
        EXPECT_LE(width, box.right - box.left) << WideToUtf8(element->Text);
        EXPECT_LE(height, box.bottom - box.top) << WideToUtf8(element->Text);
        EXPECT_GT(height, 13 * dpi / 96) << "the font grows with the display";
    }
}

// The close button's images are drawn for twice the layout's size and shown at the button's size.
void ExpectCloseImagesCoverTheButton(CUiElement& button, int dpi)
{
    ASSERT_NE(nullptr, button.Bk.Normal);
    EXPECT_EQ(2 * (button.LayoutRect.right - button.LayoutRect.left), button.Bk.Normal->Width);
    EXPECT_EQ(2 * (button.LayoutRect.bottom - button.LayoutRect.top), button.Bk.Normal->Height);
    for (int state : {XSTATE_NORMAL, XSTATE_HOVER, XSTATE_PRESSED}) {
        button.State = state;
        CUiDraw draw;
        draw.Dpi = dpi;
        PaintElement(button, draw);
        ASSERT_EQ(1u, draw.Images.size());
        EXPECT_EQ(Text(XRect{0, 0, button.RectWidth(), button.RectHeight()}), Text(draw.Images[0])) << state;
    }
    button.State = XSTATE_NORMAL;
}

// The window taken from display to display: every element its rectangle at 96 DPI scaled, each text control
// with the longest text it shows while the updater runs (and the fixed texts) within its box, the close
// button's images over the whole button.
TEST(DisplayScale, TheWindowScalesAsAWhole)
{
    CUiSession session;
    CWinUpdate app("http://127.0.0.1:1");
    ASSERT_TRUE(CWinUpdateTestAccess::BuildWindow(app));
    CUiWindow& window = *app.WindowHandle;
    ASSERT_EQ(96, window.Dpi) << "the tests' display is at 100 %";
    CRects at96;
    CollectRects(*window.Root, at96);
    ASSERT_GT(at96.size(), 20u);

    const std::map<int, std::wstring> longest = {{1, L"检测到客户端有文件需要更新(0\\21000)"},
                                                 {2, L"总耗时:59分59秒"},
                                                 {3, L"文件大小: 40960 MB"},
                                                 {4, L"剩余时间: 1024000 秒"},
                                                 {5, L"下载速度: 102400.5 KB/秒"}};
    std::vector<const CUiElement*> texts = {window.Root->Children[0]->Children[0]->Children[0].get(),
                                            app.StartButton};
    for (const auto& text : longest) {
        auto* shape = static_cast<HXCGUI>(XC_GetObjectByID(app.WindowHandle, text.first));
        XShapeText_SetText(shape, text.second.c_str());
        texts.push_back(shape);
    }

    for (int dpi : Scales) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        MoveToDisplay(window, dpi);
        ExpectScaled(window, at96);
        // The row of the texts stays one row: neighbours still meet without a gap or an overlap.
        EXPECT_EQ(app.DoneText->Rect.right, app.SizeText->Rect.left);
        EXPECT_EQ(app.DoneText->Rect.bottom, app.TimeText->Rect.top);
        ExpectTextsFit(texts, dpi);
        ExpectCloseImagesCoverTheButton(*app.CloseButton, dpi);
    }
    CRects back;
    CollectRects(*window.Root, back);
    EXPECT_EQ(at96.size(), back.size());
    for (size_t i = 0; i < at96.size() && i < back.size(); ++i)
        EXPECT_EQ(Text(at96[i].second), Text(back[i].second)) << "back at 96 DPI, element " << i;
}

uint32_t Pixel(uint32_t b, uint32_t g, uint32_t r, uint32_t a)
{
    return b | (g << 8) | (r << 16) | (a << 24);
}

TEST(AreaFilter, AveragesTheAreaEachPixelCovers)
{
    const uint32_t white = Pixel(200, 200, 200, 200), clear = 0, half = Pixel(100, 100, 100, 100);
    const struct {
        const char* name;
        std::vector<uint32_t> pixels;
        int width, height, newWidth, newHeight;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"same size", {white, clear, half, white}, 2, 2, 2, 2, {white, clear, half, white}},
        {"halved", {white, white, clear, clear, white, white, clear, clear}, 4, 2, 2, 1, {white, clear}},
        {"2 by 2 to 1", {white, clear, clear, white}, 2, 2, 1, 1, {half}},
        // 4 to 3, as 60 image pixels become 45 at 144 DPI: the middle pixel takes half of each of its sources.
        {"three quarters", {white, white, clear, clear}, 4, 1, 3, 1, {white, half, clear}},
        {"doubled", {white, clear}, 2, 1, 4, 1, {white, white, clear, clear}},
        {"no target", {white}, 1, 1, 0, 1, {}},
        {"too few pixels", {white}, 2, 1, 1, 1, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, ResizePremultiplied(c.pixels, c.width, c.height, c.newWidth, c.newHeight)) << c.name;
}

// Whatever the sizes, a uniform image stays uniform (no edge darkens) and every pixel stays premultiplied.
TEST(AreaFilter, KeepsUniformAreasAndPremultipliedPixels)
{
    const int sizes[][2] = {{30, 27}, {38, 34}, {45, 41}, {60, 54}, {75, 68}, {1, 1}};
    const uint32_t red = Pixel(35, 17, 232, 255);
    std::mt19937 random(7);
    std::vector<uint32_t> noise(60 * 54);
    for (uint32_t& pixel : noise) {
        const uint32_t alpha = random() % 256;
        pixel = Pixel(random() % (alpha + 1), random() % (alpha + 1), random() % (alpha + 1), alpha);
    }
    for (const auto& size : sizes) {
        const std::string name = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        const std::vector<uint32_t> solid =
            ResizePremultiplied(std::vector<uint32_t>(60 * 54, red), 60, 54, size[0], size[1]);
        ASSERT_EQ(static_cast<size_t>(size[0] * size[1]), solid.size()) << name;
        for (uint32_t pixel : solid)
            ASSERT_EQ(red, pixel) << name;
        for (uint32_t pixel : ResizePremultiplied(noise, 60, 54, size[0], size[1]))
            for (int c = 0; c < 3; ++c)
                ASSERT_LE((pixel >> (8 * c)) & 0xFF, pixel >> 24) << name;
    }
}

} // namespace
