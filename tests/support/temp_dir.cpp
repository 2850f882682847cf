// CTempDir on std::filesystem, with a name unique to the process and the moment.
#include "support/temp_dir.h"

#include "platform/file_system.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

CTempDir::CTempDir(const std::string& parent)
{
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    fs::path root = (parent.empty() ? fs::temp_directory_path() : fs::path(parent)) /
                    ("updater-test-" + std::to_string(random()) + "-" + std::to_string(now % 1000000) + "-" +
                     std::to_string(counter++));
    fs::create_directories(root);
    Root = root.string();
}

CTempDir::~CTempDir()
{
    std::error_code ignored;
    fs::remove_all(Root, ignored);
}

// Plain text concatenation, so that a narrow name reaches the narrow file functions byte for byte.
std::string CTempDir::File(const std::string& name) const
{
    return Root + PathSeparator + name;
}

std::string CTempDir::Name() const
{
    return fs::path(Root).filename().string();
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream file(path, std::ios::out | std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}
