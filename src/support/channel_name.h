// A release line's name, as the client writes it into update.channel and the publisher takes it in --channel:
// it becomes part of addresses and file names, so only a plain form is taken.
#pragma once

#include <string>

// The longest name taken.
const size_t MaxChannelName = 32;

// 1 to MaxChannelName characters, each a lower-case ASCII letter, a digit, "-" or "_", beginning with a letter
// or a digit. The default line has no name (the empty text, which this refuses).
bool IsChannelName(const std::string& name);
