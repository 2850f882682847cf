// update-publish's command line run inside a test, its exit code and both streams kept.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "publisher/command_line.h"

struct CRun {
    int Code;
    std::string Out, Err;
};

inline CRun RunTool(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    const int code = RunUpdatePublish(args, CConsole{out, err, false});
    return {code, out.str(), err.str()};
}
