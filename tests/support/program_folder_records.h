// The updater's own new copy and its hand-off record, which land in the program folder itself (the test
// program's), cleared before and after a test.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/file_system.h"
#include "platform/module_path.h"

class CProgramFolderRecords {
public:
    CProgramFolderRecords() { Clear(); }
    ~CProgramFolderRecords() { Clear(); }
    CProgramFolderRecords(const CProgramFolderRecords&) = delete;
    CProgramFolderRecords& operator=(const CProgramFolderRecords&) = delete;

    static std::string File(const std::string& name) { return ExeDirectory() + PathSeparator + name; }

private:
    static void Clear()
    {
        std::error_code ignored;
        for (const char* name : {"update.exe", "update.exe.tmp", "update.exe.tmp.resume", "update.kq", "update.kq.tmp"})
            std::filesystem::remove(File(name), ignored);
    }
};
