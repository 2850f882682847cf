// Making delta patches: each segment of the new file one zstd frame over a window of the earlier file.
#include "publisher/delta_maker.h"

bool MakeDelta(const std::string&, const std::string&, const std::string&, const DeltaProgress&, std::string* error)
{
    *error = "delta patches are not made yet";
    return false;
}
