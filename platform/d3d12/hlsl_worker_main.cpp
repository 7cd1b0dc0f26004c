// orvane-hlsl-worker: compiles HLSL for the layer in a process of its own, so
// that a source which crashes glslang ends this process and not the program
// that asked (hlsl_worker_pool.h starts it). It answers compile requests on
// its standard input and output (hlsl_worker_protocol.h) until its input
// closes; every #include goes back to the layer, whose caller's handler opens
// it.

#include "hlsl_compile.h"
#include "hlsl_worker_protocol.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

using namespace ov::platform;

// The socket on standard input and output, moved to a descriptor of its own:
// standard output then goes to standard error, where a library's printing
// does not break into the replies.
int take_channel() {
    const int channel = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (channel < 0) return -1;
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const bool moved = nothing >= 0 && ::dup2(nothing, STDIN_FILENO) >= 0 && ::dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
    if (nothing >= 0) ::close(nothing);
    return moved ? channel : -1;
}

// The caller's include handler, in the layer's process: each open and close
// is a message to it. The texts it sends are kept, with the numbers the layer
// gave them, until the compile is done.
class ForwardedIncludes : public HlslIncludes {
public:
    explicit ForwardedIncludes(int channel) : channel(channel) {}

    bool open(const std::string& name, bool local, const void* parent, const void*& data, std::size_t& bytes,
              std::string& error) override {
        HlslMessage message;
        HlslIncludeOpened answer;
        if (!send_message(channel, HlslIncludeOpen{name, local, number_of(parent)}) ||
            !receive_message(channel, message) || !read_as(message, answer)) {
            error = "the program that asked for the compile is gone";
            return false;
        }
        if (!answer.opened) {
            error = std::move(answer.text_or_error);
            return false;
        }
        texts.push_back(std::make_unique<Text>(Text{answer.number, std::move(answer.text_or_error)}));
        data = texts.back()->text.data();
        bytes = texts.back()->text.size();
        return true;
    }

    void close(const void* data) override { send_message(channel, HlslIncludeClose{number_of(data)}); }

private:
    struct Text {
        std::uint32_t number;
        std::string text;
    };

    // The number of the include whose text starts at `data`; 0 (the source) for null.
    std::uint32_t number_of(const void* data) const {
        for (const auto& t : texts) {
            if (t->text.data() == data) return t->number;
        }
        return 0;
    }

    int channel;
    std::vector<std::unique_ptr<Text>> texts; // on the heap: each text stays where it was handed out
};

} // namespace

int main() {
    const int channel = take_channel();
    if (channel < 0 || !send_message(channel, HlslWorkerReady{})) return 1;
    HlslMessage message;
    while (receive_message(channel, message)) {
        HlslCompileRequest request;
        if (!read_as(message, request)) return 1;
        ForwardedIncludes includes(channel);
        HlslCompileResult result;
        result.compiled = compile_hlsl_in_process(request.source, request.entry_point, request.profile, request.strict,
                                                  result.output, request.with_includes ? &includes : nullptr);
        if (!send_message(channel, result)) return 1;
    }
    return 0;
}
