// A fresh, empty folder per test, removed with everything in it when the test ends.
#pragma once

#include <string>

class CTempDir {
public:
    // A fresh folder in the system's temporary folder, or inside the given parent folder.
    explicit CTempDir(const std::string& parent = std::string());
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The folder's path without a trailing separator, in the system's narrow encoding.
    const std::string& Path() const { return Root; }
    // The folder's own name, its last path component.
    std::string Name() const;
    // The path of a name inside the folder.
    std::string File(const std::string& name) const;

private:
    std::string Root;
};

// Writes bytes to a file, replacing it.
void WriteFile(const std::string& path, const std::string& content);
