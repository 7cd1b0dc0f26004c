#pragma once
// What the layer and its HLSL worker process (orvane-hlsl-worker) say to each
// other over the worker's standard input and output, one socket.
//
// A message is a 4-byte kind and an 8-byte payload length, then the payload.
// Payload fields are integers in this machine's byte order (both ends come
// from one build), flags as one byte, texts as an 8-byte length and their
// bytes, lists as an 8-byte count and their items. A conversation:
//
//   worker: Ready                              once, when it has started
//   layer:  CompileRequest                     then, until the worker answers:
//   worker: IncludeOpen  -> layer: IncludeOpened   for each #include
//   worker: IncludeClose                           for each text it is done with
//   worker: CompileResult
//
// Thread-safe: the functions keep no state; one socket serves one thread at a
// time.

#include "hlsl_compile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ov::platform {

// Changes whenever a message's fields do, so that a worker of another build
// is refused rather than misread.
constexpr std::uint32_t hlsl_worker_protocol_version = 1;

enum class HlslMessageKind : std::uint32_t {
    Ready = 1,
    CompileRequest,
    IncludeOpen,
    IncludeOpened,
    IncludeClose,
    CompileResult,
};

struct HlslWorkerReady {
    static constexpr HlslMessageKind kind = HlslMessageKind::Ready;
    std::uint32_t version = hlsl_worker_protocol_version;

    template <typename Visit, typename Self>
    static void fields(Visit& visit, Self& m) {
        visit(m.version);
    }
};

// compile_hlsl's arguments; `with_includes` says whether the caller gave an
// include handler.
struct HlslCompileRequest {
    static constexpr HlslMessageKind kind = HlslMessageKind::CompileRequest;
    std::string source;
    std::string entry_point;
    std::string profile;
    bool strict = false;
    bool with_includes = false;

    template <typename Visit, typename Self>
    static void fields(Visit& visit, Self& m) {
        visit(m.source);
        visit(m.entry_point);
        visit(m.profile);
        visit(m.strict);
        visit(m.with_includes);
    }
};

// An include the source asks for. Includes are numbered from 1 in the order
// they open; `parent` is the number of the including file, 0 for the source.
struct HlslIncludeOpen {
    static constexpr HlslMessageKind kind = HlslMessageKind::IncludeOpen;
    std::string name;
    bool local = false;
    std::uint32_t parent = 0;

    template <typename Visit, typename Self>
    static void fields(Visit& visit, Self& m) {
        visit(m.name);
        visit(m.local);
        visit(m.parent);
    }
};

// The handler's answer: the text, numbered, or (not opened) the reason.
struct HlslIncludeOpened {
    static constexpr HlslMessageKind kind = HlslMessageKind::IncludeOpened;
    bool opened = false;
    std::uint32_t number = 0;
    std::string text_or_error;

    template <typename Visit, typename Self>
    static void fields(Visit& visit, Self& m) {
        visit(m.opened);
        visit(m.number);
        visit(m.text_or_error);
    }
};

struct HlslIncludeClose {
    static constexpr HlslMessageKind kind = HlslMessageKind::IncludeClose;
    std::uint32_t number = 0;

    template <typename Visit, typename Self>
    static void fields(Visit& visit, Self& m) {
        visit(m.number);
    }
};

// compile_hlsl's result and output.
struct HlslCompileResult {
    static constexpr HlslMessageKind kind = HlslMessageKind::CompileResult;
    bool compiled = false;
    HlslCompileOutput output;

    template <typename Visit, typename Self>
    static void fields(Visit& visit, Self& m) {
        visit(m.compiled);
        visit(m.output.log);
        visit(m.output.spirv);
        visit(m.output.bindings);
    }
};

struct HlslMessage {
    HlslMessageKind kind{};
    std::string payload;
};

// The payload of a message, and back; decode is false for a payload that is
// cut short, runs on or holds a value out of range.
template <typename Message>
std::string encode(const Message& message);
template <typename Message>
bool decode(std::string_view payload, Message& message);

// Sends one message whole, never raising SIGPIPE; false when the other end is
// gone.
bool send_message(int socket, HlslMessageKind kind, std::string_view payload);
// Receives one message whole; false at the end of the stream or when it
// breaks off.
bool receive_message(int socket, HlslMessage& message);

template <typename Message>
bool send_message(int socket, const Message& message) {
    return send_message(socket, Message::kind, encode(message));
}

// True when `message` is a `Message` and reads as one.
template <typename Message>
bool read_as(const HlslMessage& message, Message& out) {
    return message.kind == Message::kind && decode(message.payload, out);
}

} // namespace ov::platform
