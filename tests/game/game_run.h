#pragma once
// Runs a built game program as a player starts it, in a folder of the test's
// own, and collects its exit code and what it wrote.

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
