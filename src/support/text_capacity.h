// Growth of long texts in blocks that never pass a power-of-two bound.
#pragma once

#include <cstddef>
#include <string>

// The smallest block a growing text takes: every later block is a power-of-two multiple of it.
constexpr size_t FirstTextCapacity = size_t{64} << 10;

// Makes room in text for at least length bytes with a capacity of FirstTextCapacity times a power of two, so a
// text kept within a power-of-two bound never holds a larger block. Left to itself a string doubles from the
// size of its first append and can end near twice the bound, the old block still held while it is copied; no
// plain reserve can stop that, as libstdc++ turns any growth below twice the old capacity into twice.
void ReserveInPowersOfTwo(std::string* text, size_t length);
