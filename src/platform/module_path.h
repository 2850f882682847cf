// Where the running executable lies.
#pragma once

#include <string>

// The folder of the running executable, without a trailing separator (a drive root keeps its own).
std::string ExeDirectory();

// The last component of the running executable's full path, as the system spells it.
std::string ExeFileName();
