// The layout engine: places children one after the other along their parent's direction. Hidden elements
// keep their place, so that showing one needs no new layout of its neighbours.
#include <algorithm>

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
    const XRect inner = {parent.Rect.left + parent.Padding[0], parent.Rect.top + parent.Padding[1],
                         parent.Rect.right - parent.Padding[2], parent.Rect.bottom - parent.Padding[3]};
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
    element.Rect = rect;
    PlaceChildren(element);
}

} // namespace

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
