// Sample narrow texts for the platform this test program was built for.
#include "support/narrow_text.h"

std::string NarrowChineseSample()
{
#ifdef _WIN32
    return "\xD6\xD0\xCE\xC4"; // GBK, code page 936
#else
    return "\xE4\xB8\xAD\xE6\x96\x87"; // UTF-8
#endif
}
