// The layout engine: places children one after the other along their parent's direction. Hidden elements
// keep their place, so that showing one needs no new layout of its neighbours. It lays out at 96 DPI and scales
// each finished rectangle to the window's DPI, so that rounding never adds up along a row.
#include <algorithm>
#include <cstdint>

#include "platform/ui/ui_model.h"

namespace {

// The size an element asks for along one axis, given the parent's inner size there; -1 for a share.
int FixedSize(const XLength& length, int inner)
{
    switch (length.Mode) {
    case XLength::Fixed:
        return length.Value;
    case XLength::Percent:
        return inner * length.Value / 100;
    default:
        return -1;
    }
}

int Weight(const XLength& length)
{
    return length.Mode == XLength::Weight ? std::max(length.Value, 0) : length.Mode == XLength::Fill ? 1 : 0;
}

void Place(CUiElement& element, const XRect& rect);

void PlaceChildren(CUiElement& parent)
{
    const XRect& outer = parent.LayoutRect;
    const XRect inner = {outer.left + parent.Padding[0], outer.top + parent.Padding[1],
                         outer.right - parent.Padding[2], outer.bottom - parent.Padding[3]};
    const bool vertical = parent.Vertical;
    const int mainSize = std::max(0, vertical ? inner.bottom - inner.top : inner.right - inner.left);
    const int crossSize = std::max(0, vertical ? inner.right - inner.left : inner.bottom - inner.top);

    int used = 0, weights = 0;
    for (const auto& child : parent.Children) {
        const XLength& length = vertical ? child->Height : child->Width;
        int fixed = FixedSize(length, mainSize);
        used += std::max(fixed, 0);
        weights += fixed < 0 ? Weight(length) : 0;
    }
    int space = std::max(0, mainSize - used);

    int position = vertical ? inner.top : inner.left;
    for (const auto& child : parent.Children) {
        const XLength& along = vertical ? child->Height : child->Width;
        const XLength& across = vertical ? child->Width : child->Height;
        int size = FixedSize(along, mainSize);
        if (size < 0) {
            int weight = Weight(along);
            size = weights > 0 ? space * weight / weights : 0;
            space -= size;
            weights -= weight;
        }
        int cross = FixedSize(across, crossSize);
        if (cross < 0)
            cross = crossSize;
        int offset = child->Centered ? (crossSize - cross) / 2 : 0;
        XRect rect = vertical ? XRect{inner.left + offset, position, inner.left + offset + cross, position + size}
                              : XRect{position, inner.top + offset, position + size, inner.top + offset + cross};
        Place(*child, rect);
        position += size;
    }
}

void Place(CUiElement& element, const XRect& rect)
{
    element.LayoutRect = rect;
    element.Rect = ScaleRectForDpi(rect, element.Window->Dpi);
    PlaceChildren(element);
}

} // namespace

int ScaleForDpi(int value, int dpi)
{
    // Halves round away from zero, the same on both sides of the origin.
    const int64_t scaled = int64_t{value} * dpi;
    const int64_t rounded = scaled >= 0 ? (scaled + BaseDpi / 2) / BaseDpi : -((-scaled + BaseDpi / 2) / BaseDpi);
    return static_cast<int>(rounded);
}

XRect ScaleRectForDpi(const XRect& rect, int dpi)
{
    return XRect{ScaleForDpi(rect.left, dpi), ScaleForDpi(rect.top, dpi), ScaleForDpi(rect.right, dpi),
                 ScaleForDpi(rect.bottom, dpi)};
}

void LayoutWindow(CUiWindow& window)
{
    Place(*window.Root, XRect{0, 0, window.Width, window.Height});
}

bool CUiElement::ShownOnScreen() const
{
    for (const CUiElement* e = this; e; e = e->Parent)
        if (!e->Visible)
            return false;
    return true;
}
