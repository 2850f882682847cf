// PutBytes, ReadBytes and Noise.
#include "support/file_bytes.h"

#include <fstream>
#include <random>
#include <sstream>

// Whole-file helpers for tests; binary mode both ways keeps line ends untouched, and a write
// replaces what the file held.
void PutBytes(const std::filesystem::path& file, const std::string& content)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

std::string ReadBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string Noise(size_t size, uint32_t seed)
{
    // The standard fixes this generator's output, so one seed gives the same bytes with any
    // conforming library.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() >> 24);
    return bytes;
}
