// CWideTextPool: storage in a list, whose elements never move.
#include "support/wide_text_pool.h"

const wchar_t* CWideTextPool::Keep(std::wstring text)
{
    Texts.push_back(std::move(text));
    return Texts.back().c_str();
}
