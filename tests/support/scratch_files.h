#pragma once
// Scratch files for tests: a fresh temporary folder that goes away with its
// contents, and whole-file reads and writes.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ov_test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its
// contents (also after a test took away its permissions).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir; }

private:
    std::filesystem::path dir;
};

// The whole file; empty when it cannot be read.
Bytes read_bytes(const std::filesystem::path& file);
// Replaces the file by `bytes`, creating its parent folders first.
void write_bytes(const std::filesystem::path& file, const Bytes& bytes);

} // namespace ov_test
