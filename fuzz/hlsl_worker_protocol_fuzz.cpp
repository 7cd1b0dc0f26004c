// Feeds arbitrary bytes to the HLSL worker protocol's readers as a stream on
// the socket between the layer and its worker: every whole message is read
// off it and decoded as each message kind, the layer's (Ready, IncludeOpen,
// IncludeClose, CompileResult) and the worker's (CompileRequest,
// IncludeOpened). A worker that glslang took down mid-reply leaves such
// streams. Any crash, hang, sanitizer report or runaway allocation is a
// fault; refusals are the expected outcome. A payload that decodes must
// encode to the same bytes, or the reader accepted what the writer never
// writes.
#include "platform/d3d12/hlsl_worker_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace ov::platform;

// Inputs are written to the socket whole before they are read, so they must
// fit in its buffer.
constexpr std::size_t max_stream_bytes = 64 * 1024;

template <typename Message>
void check_decode(const HlslMessage& message) {
    Message decoded;
    if (!decode(message.payload, decoded)) return;
    if (encode(decoded) != message.payload) {
        std::fprintf(stderr, "a payload that decodes encodes to other bytes (kind %u)\n",
                     static_cast<unsigned>(Message::kind));
        std::abort();
    }
}

void check_all_kinds(const HlslMessage& message) {
    check_decode<HlslWorkerReady>(message);
    check_decode<HlslCompileRequest>(message);
    check_decode<HlslIncludeOpen>(message);
    check_decode<HlslIncludeOpened>(message);
    check_decode<HlslIncludeClose>(message);
    check_decode<HlslCompileResult>(message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > max_stream_bytes) return 0;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    const int buffer_bytes = static_cast<int>(2 * max_stream_bytes);
    if (::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &buffer_bytes, sizeof buffer_bytes) != 0) std::abort();
    for (std::size_t done = 0; done < size;) {
        const ssize_t sent = ::send(ends[0], data + done, size - done, MSG_NOSIGNAL);
        if (sent <= 0) std::abort();
        done += static_cast<std::size_t>(sent);
    }
    ::shutdown(ends[0], SHUT_WR);
    HlslMessage message;
    while (receive_message(ends[1], message)) check_all_kinds(message);
    ::close(ends[0]);
    ::close(ends[1]);
    return 0;
}
