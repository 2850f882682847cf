// update-publish: describes a client release for the updater and checks what a server serves.
#include <cstdio>
#include <iostream>

#include <unistd.h> // isatty, which MinGW-w64 provides too

#include "platform/process.h"
#include "publisher/command_line.h"

int main()
{
    const CConsole console{std::cout, std::cerr, isatty(fileno(stderr)) != 0};
    // Names arrive as UTF-8 on every system, as the tool handles them, rather than in Windows' ANSI code page.
    return RunUpdatePublish(CommandLineArguments(), console);
}
