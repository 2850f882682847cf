// Reads the UI library's layout document: a UTF-8 JSON object with the window's frame and its element tree.
#include <cstdlib>
#include <cstring>

#include <rapidjson/document.h>

#include "platform/text_encoding.h"
#include "platform/ui/ui_model.h"

namespace {

using JsonValue = rapidjson::Value;

// Anything but an integer that fits an int, such as 1.5, "5" or 3000000000, gives the fallback
// instead of an error.
int IntMember(const JsonValue& object, const char* name, int fallback)
{
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : fallback;
}

bool BoolMember(const JsonValue& object, const char* name, bool fallback)
{
    auto it = object.FindMember(name);
    return it != object.MemberEnd() && it->value.IsBool() ? it->value.GetBool() : fallback;
}

// Colours are numbers (as signed 32-bit values) or "#AABBGGRR" texts.
bool ColorMember(const JsonValue& object, const char* name, uint32_t* color)
{
    // On false the colour is left untouched, so callers keep the default already there.
    auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        return false;
    // Both integer tests are needed: -1 passes the first and becomes 0xFFFFFFFF, while 4278190080
    // is too large for an int and is taken by the second.
    if (it->value.IsInt())
        *color = static_cast<uint32_t>(it->value.GetInt());
    else if (it->value.IsUint())
        *color = it->value.GetUint();
    else if (it->value.IsString() && it->value.GetString()[0] == '#')
        *color = static_cast<uint32_t>(std::strtoul(it->value.GetString() + 1, nullptr, 16));
    else
        return false;
    return true;
}

// Unless the member is an array of exactly four, the values already in out stay; within such an
// array, an entry that is no int becomes 0.
void FourInts(const JsonValue& object, const char* name, int (&out)[4])
{
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsArray() || it->value.Size() != 4)
        return;
    for (rapidjson::SizeType i = 0; i < 4; ++i)
        out[i] = it->value[i].IsInt() ? it->value[i].GetInt() : 0;
}

// "fill", "auto", "weight:N", "N%" or a number of pixels.
XLength LengthMember(const JsonValue& object, const char* name)
{
    // A default XLength answers for a missing member, for "fill" and "auto", and for any text not
    // recognised below.
    XLength length;
    auto it = object.FindMember(name);
    if (it == object.MemberEnd())
        return length;
    if (it->value.IsInt())
        return XLength{XLength::Fixed, it->value.GetInt()};
    if (!it->value.IsString())
        return length;
    std::string text = it->value.GetString();
    // The number starts after the seven characters of "weight:", so "weight:3" gives 3.
    if (text.rfind("weight:", 0) == 0)
        return XLength{XLength::Weight, std::atoi(text.c_str() + 7)};
    // atoi stops at the '%', so "50%" gives 50.
    if (!text.empty() && text.back() == '%')
        return XLength{XLength::Percent, std::atoi(text.c_str())};
    return length;
}

// An unknown kind becomes a plain element and does not fail the document.
XKind KindOf(const char* name)
{
    static const std::pair<const char*, XKind> kinds[] = {{"layout", XKind::Layout},
                                                          {"shapeText", XKind::ShapeText},
                                                          {"button", XKind::Button},
                                                          {"progressBar", XKind::ProgressBar}};
    for (const auto& kind : kinds)
        if (std::strcmp(kind.first, name) == 0)
            return kind.second;
    return XKind::Element;
}

// Builds an element and, by recursion, everything below it; out is set only on success. After a
// failure window.ById can still point to elements already freed, so the caller must discard the
// window, as ParseLayoutDocument does.
bool ReadElement(const JsonValue& json, CUiWindow& window, CUiElement* parent, std::unique_ptr<CUiElement>& out)
{
    if (!json.IsObject())
        return false;
    // The element lives on the heap from the start, so the pointers to it in ById and in its
    // children's Parent stay valid when its owner is moved into the tree.
    auto element = std::make_unique<CUiElement>();
    element->Window = &window;
    element->Parent = parent;
    auto kind = json.FindMember("kind");
    element->Kind = kind != json.MemberEnd() && kind->value.IsString() ? KindOf(kind->value.GetString())
                                                                         : XKind::Element;
    element->Id = IntMember(json, "id", 0);
    element->Vertical = BoolMember(json, "vertical", true);
    element->Width = LengthMember(json, "width");
    element->Height = LengthMember(json, "height");
    FourInts(json, "padding", element->Padding);
    element->Centered = BoolMember(json, "centred", false);
    auto text = json.FindMember("text");
    if (text != json.MemberEnd() && text->value.IsString())
        element->Text = Utf8ToWide(text->value.GetString());
    ColorMember(json, "textColor", &element->TextColor);
    // The default depends on Kind, which must therefore be read before this: a button centres its
    // text unless told otherwise.
    element->TextCentered = BoolMember(json, "textCentred", element->Kind == XKind::Button);
    element->HasBkColor = ColorMember(json, "bkColor", &element->BkColor);
    element->BkTransparent = BoolMember(json, "transparent", false);
    element->Visible = BoolMember(json, "visible", true);
    element->HandCursor = BoolMember(json, "handCursor", false);
    element->MouseThrough = BoolMember(json, "mouseThrough", false);
    element->CloseButton = BoolMember(json, "closeButton", false);
    // Id 0 means no id and may occur any number of times; any other id used twice fails the whole
    // document.
    if (element->Id != 0) {
        if (window.ById.count(element->Id))
            return false;
        window.ById[element->Id] = element.get();
    }
    auto children = json.FindMember("children");
    if (children != json.MemberEnd() && children->value.IsArray()) {
        // Document order is kept, and the layout engine places the children in that order. One bad
        // child fails the whole tree.
        for (const JsonValue& child : children->value.GetArray()) {
            std::unique_ptr<CUiElement> made;
            if (!ReadElement(child, window, element.get(), made))
                return false;
            element->Children.push_back(std::move(made));
        }
    }
    out = std::move(element);
    return true;
}

// The frame's "border", "shadow" and "shadowColor", and the elements' "focusable", are left unread: the root
// element covers the whole window, so no border of the window's own colour shows; the Windows backend gives
// every window the system's drop shadow instead of the layout's; and no element ever takes the focus.
void ReadFrame(const JsonValue& frame, CUiWindow& window)
{
    // A missing or malformed "rect" leaves a width and height of 0, which ParseLayoutDocument then
    // rejects.
    int rect[4] = {0, 0, 0, 0};
    FourInts(frame, "rect", rect);
    // The four numbers are position and size, not the left, top, right and bottom edges of an
    // XRect.
    window.X = rect[0];
    window.Y = rect[1];
    window.Width = rect[2];
    window.Height = rect[3];
    window.CenterOnScreen = BoolMember(frame, "centre", true);
    ColorMember(frame, "bkColor", &window.BkColor);
    window.Maximizable = BoolMember(frame, "maximizable", false);
    window.DragByBody = BoolMember(frame, "dragBody", true);
    auto title = frame.FindMember("title");
    if (title != frame.MemberEnd() && title->value.IsString())
        window.Title = Utf8ToWide(title->value.GetString());
}

} // namespace

// Takes a NUL-terminated text and returns either a complete window or null, never a partly read
// one. The elements have no rectangles from here; LayoutWindow works those out.
std::unique_ptr<CUiWindow> ParseLayoutDocument(const char* text)
{
    rapidjson::Document json;
    json.Parse(text);
    if (json.HasParseError() || !json.IsObject())
        return nullptr;
    auto frame = json.FindMember("window");
    auto root = json.FindMember("root");
    // Only the presence of "root" is tested here, because ReadElement itself refuses anything but
    // an object.
    if (frame == json.MemberEnd() || !frame->value.IsObject() || root == json.MemberEnd())
        return nullptr;
    auto window = std::make_unique<CUiWindow>();
    ReadFrame(frame->value, *window);
    // The size is tested first, so no element is read for a window without area. The root gets a
    // null parent, which ends the walk upwards in ShownOnScreen.
    if (window->Width <= 0 || window->Height <= 0 || !ReadElement(root->value, *window, nullptr, window->Root))
        return nullptr;
    return window;
}
