// update-publish: describes a client release for the updater and checks what a server serves.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h> // isatty, which MinGW-w64 provides too

#include "publisher/command_line.h"

int main(int argc, char** argv)
{
    const CConsole console{std::cout, std::cerr, isatty(fileno(stderr)) != 0};
    return RunUpdatePublish(std::vector<std::string>(argv + 1, argv + argc), console);
}
