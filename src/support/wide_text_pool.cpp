// CWideTextPool: conversion through the platform's narrow-to-wide routine, storage in a stable list.
#include "support/wide_text_pool.h"

#include "platform/text_encoding.h"

const wchar_t* CWideTextPool::ToWide(const std::string& text)
{
    return Keep(AnsiToWide(std::string(text.c_str())));
}

const wchar_t* CWideTextPool::Keep(std::wstring text)
{
    Texts.push_back(std::move(text));
    return Texts.back().c_str();
}
