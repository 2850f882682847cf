// A key that is the same for every spelling by which the system may reach one file of the program folder.
#pragma once

#include <cstddef>
#include <string>

// Two relative paths that Windows may resolve to one file always have equal keys. The key errs only the other
// way: distinct files may share one, which costs the evaluation some work done in parallel and nothing else.
struct CPathKey {
    size_t Hash = 0;
    // A component holds '~', so it may be a short (8.3) name such as PROGRA~1, an alias of a long name that no
    // rule of spelling reveals: the path may name any file.
    bool AnyFile = false;
};

// The key of a path relative to the program folder, in the system's narrow encoding.
CPathKey ClientPathKey(const std::string& narrowRelative);
