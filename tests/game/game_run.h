#pragma once
// Runs a built game program as a player starts it, in a folder of the test's
// own, and collects its exit code and what it wrote.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace ov_test {

struct GameRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An empty folder `area`/<the running test's name> below the working folder,
// for the files of that test alone.
inline std::filesystem::path fresh_test_folder(const char* area) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::filesystem::path dir = std::filesystem::current_path() / area / info->name();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs `binary` with `args` in `dir`; `env` goes before the command (for
// instance "DISPLAY=:4242" or "-u SDL_AUDIODRIVER").
inline GameRun run_game(const std::filesystem::path& dir, const std::filesystem::path& binary, const std::string& args,
                        const std::string& env = "") {
    const std::string command =
        "cd '" + dir.string() + "' && env " + env + " '" + binary.string() + "' " + args + " >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    GameRun result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = read_text(dir / "out.txt");
    result.err = read_text(dir / "err.txt");
    return result;
}

} // namespace ov_test
