/*
 * Makes a uniquely named folder that its owner deletes on destruction, and moves whole files
 * through binary streams.
 */
#include "scratch_files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace ov_test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so dir is taken from the pattern only afterwards.
    std::string pattern = (fs::temp_directory_path() / "ov_test_XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir = pattern;
}

TempDir::~TempDir() {
    // Failures land here instead of throwing, since an exception leaving a destructor ends the
    // program.
    std::error_code ignored;
    // Without owner rights on the folder, remove_all could not list or unlink its entries.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir, ignored);
}

Bytes read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace ov_test
