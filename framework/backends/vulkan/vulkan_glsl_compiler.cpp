/*
 * Turns GLSL text into SPIR-V words by running an external compiler as a child process, with files
 * as the only exchange between the two. Each compile takes a fresh number, makes sure the private
 * folder exists, writes the source there, waits for the child, then loads the binary it left. The
 * source, output and log files are removed along the way on success and failure alike, while the
 * folder stays for later calls. The path of the compiler, the file counter and the folder are
 * process-wide state shared by all compiles.
 */
#include "backends/vulkan/vulkan_glsl_compiler.h"

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace ov::detail {

// Read anew for each run, so a change applies from the next compile. It must be a path to the
// program, since posix_spawn does not search PATH.
std::string glslang_validator_path = "/usr/bin/glslangValidator";

namespace {

// Counts attempts, not successes: it goes up before the folder or compiler can fail, so no number
// is used twice.
std::uint64_t files_made = 0;

// The process's private folder, made on first use and removed at exit, so
// parallel processes never meet on the same file names.
struct ShaderFolder {
    std::filesystem::path path;

    // An empty path means no folder was made, so nothing is deleted. The error_code overload
    // reports failure without throwing out of the destructor.
    ~ShaderFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }

    // The path is stored only once mkdtemp has succeeded, so a failed attempt leaves it empty and
    // the next call tries again.
    bool ensure() {
        if (!path.empty()) return true;
        std::error_code failed;
        const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
        if (failed) return false;
        std::string name = std::filesystem::absolute(base, failed) / "orvane_shaders_XXXXXX";
        if (failed || mkdtemp(name.data()) == nullptr) return false;
        path = name;
        return true;
    }
};

ShaderFolder folder;

// The result serves both as the compiler's -S argument and as the source file's extension. Every
// stage other than vertex and fragment is compiled as compute.
const char* stage_text(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return "vert";
    case ShaderStage::Fragment:
        return "frag";
    default:
        return "comp";
    }
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// An unreadable file gives an empty string, which the caller treats as having no log to show.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the compiler with an argument vector (no shell reads the paths, which
// are absolute and so never taken for options), its output and errors going
// to `log`. True when it ran and exited with status 0.
bool run_compiler(const char* stage, const std::string& source, const std::string& output, const std::string& log) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return false;
    // The child carries these out in order: stdout must point at the log before stderr is
    // duplicated from it, or the errors would miss the log.
    const bool prepared = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
                          posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                                           O_WRONLY | O_CREAT | O_TRUNC, 0600) == 0 &&
                          posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;
    std::string program = glslang_validator_path;
    // The strings own the characters that argv points to, so they must outlive the spawn call.
    std::string args[] = {"-V", "--auto-map-locations", "--auto-map-bindings", "-S", stage, source, "-o", output};
    char* argv[] = {program.data(), args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), args[6].data(), args[7].data(), nullptr};
    pid_t child = 0;
    const bool spawned = prepared && posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again instead of
    // reading unfinished output.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    // A child killed by a signal has no exit status and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

std::uint64_t shader_file_counter() {
    return files_made;
}

// Empty until a first compile has made the folder.
std::filesystem::path shader_file_folder() {
    return folder.path;
}

bool compile_glsl_to_spirv(ShaderStage stage, const std::string& glsl, std::vector<std::uint32_t>& words,
                           std::string& error) {
    // The third call, for a fragment shader, uses orvane_shader_3.frag, orvane_shader_3.frag.spv
    // and orvane_shader_3.log.
    const std::string n = std::to_string(++files_made);
    const char* s = stage_text(stage);
    if (!folder.ensure()) {
        error = "Unable to write a temporary Vulkan shader source file.";
        return false;
    }
    const std::filesystem::path source = folder.path / ("orvane_shader_" + n + "." + s);
    const std::filesystem::path output = folder.path / ("orvane_shader_" + n + "." + s + ".spv");
    const std::filesystem::path log = folder.path / ("orvane_shader_" + n + ".log");
    {
        // The enclosing block closes the stream, flushing the source before the compiler opens it.
        std::ofstream file(source, std::ios::binary | std::ios::trunc);
        if (!file.good()) {
            error = "Unable to write a temporary Vulkan shader source file.";
            return false;
        }
        file.write(glsl.data(), static_cast<std::streamsize>(glsl.size()));
        if (!file.good()) {
            file.close();
            remove_quietly(source);
            error = "Unable to write a temporary Vulkan shader source file.";
            return false;
        }
    }
    const bool compiled = run_compiler(s, source.string(), output.string(), log.string());
    remove_quietly(source);
    if (!compiled) {
        remove_quietly(output);
        const std::string text = read_text(log);
        remove_quietly(log);
        error = "glslangValidator failed to compile the supplied Vulkan shader";
        if (!text.empty()) error += ":\n" + text;
        return false;
    }
    remove_quietly(log);
    // Opened at the end, so tellg gives the file's size.
    std::ifstream file(output, std::ios::binary | std::ios::ate);
    if (!file.good()) {
        remove_quietly(output);
        error = "Unable to read the compiled Vulkan shader output.";
        return false;
    }
    const std::streamoff size = file.tellg();
    // SPIR-V is a stream of 32-bit words: 1024 bytes become 256 words, 1022 are refused. A failed
    // tellg returns -1 and is caught here too.
    if (size <= 0 || size % static_cast<std::streamoff>(sizeof(std::uint32_t)) != 0) {
        file.close();
        remove_quietly(output);
        error = "The compiled Vulkan shader output has an invalid size.";
        return false;
    }
    words.resize(static_cast<std::size_t>(size) / sizeof(std::uint32_t));
    file.seekg(0);
    const bool read = static_cast<bool>(file.read(reinterpret_cast<char*>(words.data()), size));
    file.close();
    remove_quietly(output);
    if (!read) {
        words.clear();
        error = "Unable to read the compiled Vulkan shader output.";
        return false;
    }
    return true;
}

} // namespace ov::detail
