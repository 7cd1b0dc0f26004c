#include "hlsl_worker_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace ov::platform {
namespace {

// The caller's include handler for one compile: the texts it opened, by the
// numbers the worker knows them by. Texts the worker did not give back (it
// died first) are closed at the end, so that the handler sees a close for
// every open.
class CallerTexts {
public:
    explicit CallerTexts(HlslIncludes* includes) : includes(includes) {}
    ~CallerTexts() {
        for (std::size_t i = texts.size(); i-- > 0;) {
            if (open[i]) includes->close(texts[i]);
        }
    }
    CallerTexts(const CallerTexts&) = delete;
    CallerTexts& operator=(const CallerTexts&) = delete;

    // Carries out an IncludeOpen or IncludeClose; false when `message` is
    // neither, or names an include there is none of.
    bool answer(const HlslMessage& message, int socket) {
        HlslIncludeOpen request;
        HlslIncludeClose done;
        if (read_as(message, request)) return open_text(request, socket);
        if (!read_as(message, done) || !known(done.number) || !open[done.number - 1]) return false;
        includes->close(texts[done.number - 1]);
        open[done.number - 1] = false;
        return true;
    }

private:
    bool known(std::uint32_t number) const { return number >= 1 && number <= texts.size(); }

    bool open_text(const HlslIncludeOpen& request, int socket) {
        if (includes == nullptr || (request.parent != 0 && !known(request.parent))) return false;
        const void* parent = request.parent == 0 ? nullptr : texts[request.parent - 1];
        const void* data = nullptr;
        std::size_t bytes = 0;
        HlslIncludeOpened answer;
        answer.opened = includes->open(request.name, request.local, parent, data, bytes, answer.text_or_error);
        if (answer.opened) {
            texts.push_back(data);
            open.push_back(true);
            answer.number = static_cast<std::uint32_t>(texts.size());
            answer.text_or_error.assign(static_cast<const char*>(data), data == nullptr ? 0 : bytes);
        }
        // A worker gone before it reads the answer shows as the end of its stream.
        send_message(socket, answer);
        return true;
    }

    HlslIncludes* includes;
    std::vector<const void*> texts;
    std::vector<bool> open;
};

} // namespace

std::unique_ptr<HlslWorker> HlslWorker::start(const std::filesystem::path& program) {
    int ends[2];
    // Close-on-exec keeps our end out of every program started later.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    const int ours = ends[0];
    const int theirs = ends[1];
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        ::close(ours);
        ::close(theirs);
        return nullptr;
    }
    // dup2 clears close-on-exec on the copies; descriptors other threads
    // opened without it are closed in the worker all the same.
    const bool prepared = posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO) == 0 &&
                          posix_spawn_file_actions_adddup2(&actions, theirs, STDOUT_FILENO) == 0 &&
                          posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t process = 0;
    const bool spawned = prepared && posix_spawn(&process, path.c_str(), &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(theirs);
    if (!spawned) {
        ::close(ours);
        return nullptr;
    }
    std::unique_ptr<HlslWorker> worker(new HlslWorker(process, ours));
    HlslMessage message;
    HlslWorkerReady ready;
    if (!receive_message(ours, message) || !read_as(message, ready) || ready.version != hlsl_worker_protocol_version) {
        worker->reap_misbehaving();
        return nullptr;
    }
    return worker;
}

HlslWorker::~HlslWorker() {
    ::close(socket);
    int status = 0;
    if (!reaped) wait(status);
}

bool HlslWorker::compile(const HlslCompileRequest& request, HlslIncludes* includes, HlslCompileResult& result) {
    CallerTexts texts(includes);
    HlslMessage message;
    bool misbehaved = false;
    if (send_message(socket, request)) {
        while (!misbehaved && receive_message(socket, message)) {
            if (message.kind != HlslMessageKind::CompileResult) {
                misbehaved = !texts.answer(message, socket);
            } else if (read_as(message, result)) {
                return true;
            } else {
                misbehaved = true;
            }
        }
    }
    result = HlslCompileResult{};
    result.output.log = misbehaved ? reap_misbehaving() : reap_crashed();
    return false;
}

bool HlslWorker::ended() {
    if (reaped) return true;
    int status = 0;
    const pid_t found = ::waitpid(process, &status, WNOHANG);
    reaped = found == process || (found < 0 && errno == ECHILD);
    return reaped;
}

std::string HlslWorker::reap_crashed() {
    int status = 0;
    if (!wait(status)) return "The HLSL compiler crashed.";
    if (WIFSIGNALED(status)) return "The HLSL compiler crashed (signal " + std::to_string(WTERMSIG(status)) + ").";
    return "The HLSL compiler crashed (exit status " + std::to_string(WEXITSTATUS(status)) + ").";
}

std::string HlslWorker::reap_misbehaving() {
    ::kill(process, SIGKILL);
    int status = 0;
    wait(status);
    return "The HLSL compiler sent a malformed reply.";
}

bool HlslWorker::wait(int& status) {
    pid_t found = -1;
    do {
        found = ::waitpid(process, &status, 0);
    } while (found < 0 && errno == EINTR);
    reaped = true;
    return found == process;
}

} // namespace ov::platform
