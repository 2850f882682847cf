// A fresh, empty folder per test, removed with everything in it when the test ends.
#pragma once

#include <string>

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The folder's path without a trailing separator, in the system's narrow encoding.
    const std::string& Path() const { return Root; }
    // The path of a name inside the folder.
    std::string File(const std::string& name) const;

private:
    std::string Root;
};

// Writes bytes to a file, replacing it.
void WriteFile(const std::string& path, const std::string& content);
