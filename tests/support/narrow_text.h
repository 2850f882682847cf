// Sample texts in the system's narrow encoding: GBK under Wine's Chinese locale, UTF-8 on Linux.
#pragma once

#include <string>

// "中文" as the system's narrow functions take it.
std::string NarrowChineseSample();
