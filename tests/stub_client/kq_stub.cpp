// A stand-in for the client kq.exe: records how it was started in kq_started.txt in its working directory.
#include <fstream>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv)
{
    std::ofstream record("kq_started.txt", std::ios::binary | std::ios::app);
#ifdef _WIN32
    (void)argc;
    (void)argv;
    record << GetCommandLineA() << "\n"; // the exact command line, quotes included
#else
    for (int i = 1; i < argc; ++i)
        record << (i > 1 ? " " : "") << argv[i];
    record << "\n";
#endif
    return 0;
}
