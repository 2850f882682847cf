// Files as the tests make and read them: whole byte strings at any path, and reproducible incompressible content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

// Writes the bytes, making the folders on the way; any name, whatever the code page.
void PutBytes(const std::filesystem::path& file, const std::string& content);

// The whole file; the empty text when it cannot be read.
std::string ReadBytes(const std::filesystem::path& file);

// Incompressible bytes, the same for the same seed: a patch is small only for what the earlier file has.
std::string Noise(size_t size, uint32_t seed);
