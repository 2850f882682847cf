// Names folded as Windows compares them: two names are one file on a client when their folded forms are equal.
#pragma once

#include <cstdint>
#include <string>

// The code point under Unicode's simple case folding (CaseFolding.txt, status C and S: one code point for one),
// the mapping NTFS's upcase table makes of its names; every other code point is itself.
uint32_t FoldedCodePoint(uint32_t codePoint);

// UTF-8 text with every code point folded, so that "Α.dat" and "α.dat" give one text. Bytes that are not UTF-8
// stay as they are.
std::string CaseFoldedUtf8(const std::string& text);
