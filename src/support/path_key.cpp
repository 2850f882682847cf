// The path key: the path in wide characters, one separator, no empty or "." components, no trailing dots or
// spaces, and every character whose letter case Windows might ignore folded or merged into one.
#include "support/path_key.h"

#include <functional>

#include "platform/text_encoding.h"

namespace {

// Stands for every character that has, or may have, another letter case.
const wchar_t CasedLetter = L'\xFFFD';

// Scripts without letter case, kept as they are so that Chinese, Japanese and Korean names stay apart: CJK
// punctuation, kana, the ideographs and Hangul syllables.
bool CaselessScript(wchar_t c)
{
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

wchar_t Folded(wchar_t c)
{
    if (c >= L'A' && c <= L'Z')
        c = static_cast<wchar_t>(c - L'A' + L'a');
    // i, k and s have case partners outside ASCII (the dotted and dotless I, the Kelvin sign, the long s), which
    // some case tables map onto them; every other cased letter outside ASCII is merged anyway.
    if (c == L'i' || c == L'k' || c == L's')
        return CasedLetter;
    if (c < 0x80)
        return c;
    return CaselessScript(c) ? c : CasedLetter;
}

// Windows drops trailing dots and spaces from a component: "a.dll." and "a.dll " are "a.dll".
void AppendComponent(std::wstring component, std::wstring* key)
{
    const size_t end = component.find_last_not_of(L". ");
    component.erase(end == std::wstring::npos ? 0 : end + 1);
    if (!component.empty())
        *key += L'\\' + component;
}

} // namespace

CPathKey ClientPathKey(const std::string& narrowRelative)
{
    const std::wstring wide = AnsiToWide(narrowRelative);
    CPathKey result;
    std::wstring key, component;
    for (const wchar_t c : wide) {
        if (c == L'\\' || c == L'/') {
            AppendComponent(std::move(component), &key);
            component.clear();
            continue;
        }
        result.AnyFile = result.AnyFile || c == L'~';
        component += Folded(c);
    }
    AppendComponent(std::move(component), &key);
    result.Hash = std::hash<std::wstring>()(key);
    return result;
}
