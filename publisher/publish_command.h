// update-publish publish with the maker of delta patches chosen by the caller.
#pragma once

#include <string>
#include <vector>

#include "publisher/command_line.h"
#include "publisher/patch_maker.h"

// PublishCommand, whose patches come from makeDelta instead of MakeDelta: tests choose what a patch is.
int PublishCommandWith(const std::vector<std::string>& args, const CConsole& console, const FDeltaMaker& makeDelta);
