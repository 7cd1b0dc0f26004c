#pragma once
// One orvane-hlsl-worker process and the compiles it runs for this one. It
// is started with posix_spawn (which execs at once, safe in a threaded or
// sanitized process; fork would copy whatever locks other threads hold),
// with a socket as its standard input and output and no other descriptor of
// ours but standard error. Its include requests go to the caller's handler
// here, on the thread that compiles.
//
// Not thread-safe: one thread uses a worker at a time (hlsl_worker_pool.h
// hands them out).

#include "hlsl_worker_protocol.h"

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace ov::platform {

class HlslWorker {
public:
    // Starts `program`; null when it cannot be started or does not answer as
    // a worker of this build.
    static std::unique_ptr<HlslWorker> start(const std::filesystem::path& program);
    // Closes the worker's input, which ends it, and reaps it.
    ~HlslWorker();
    HlslWorker(const HlslWorker&) = delete;
    HlslWorker& operator=(const HlslWorker&) = delete;

    // Runs one compile. False when the worker died or broke off before it
    // answered, with the reason in `result.output.log`; it is then of no
    // further use. Every text `includes` opened for the compile has been
    // closed when this returns.
    bool compile(const HlslCompileRequest& request, HlslIncludes* includes, HlslCompileResult& result);

    // True when the process has ended (it is then reaped), as one killed
    // between compiles has.
    bool ended();

private:
    HlslWorker(pid_t process, int socket) : process(process), socket(socket) {}

    // Why the worker that hung up mid-compile is gone, from its exit status.
    std::string reap_crashed();
    // Ends and reaps a worker that sent what it should not have.
    std::string reap_misbehaving();
    // The exit status of the process; false when it is not ours to wait for.
    bool wait(int& status);

    pid_t process;
    int socket;
    bool reaped = false;
};

} // namespace ov::platform
