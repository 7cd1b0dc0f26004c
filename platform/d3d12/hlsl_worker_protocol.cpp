/*
 * Turns worker messages into bytes and back, and moves them over a socket. Each message type lists
 * its fields once in a static fields function; encode runs that list with a Writer, which appends
 * the fields, and decode runs the same list with a Reader, which fills them, so both directions
 * share one field order. send_message puts the kind and the length before the payload, and
 * receive_message splits them off again without looking inside the payload, which is checked only
 * when it is decoded.
 */
#include "hlsl_worker_protocol.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace ov::platform {
namespace {

// The 4-byte kind and 8-byte length before each payload.
constexpr std::size_t header_bytes = sizeof(std::uint32_t) + sizeof(std::uint64_t);
// A payload is read in pieces this large, so that a length that lies costs
// no more memory than the bytes that really come.
constexpr std::size_t receive_chunk_bytes = 64 * 1024;
// The least a binding takes: an empty name's length, the kind and four words.
constexpr std::size_t binding_min_bytes = sizeof(std::uint64_t) + 1 + 4 * sizeof(std::uint32_t);

// Writer and Reader both go through here, so the order of these calls is the byte layout of a
// binding. The binding is const when writing and mutable when reading. A field added here changes
// the least size that binding_min_bytes states.
template <typename Visit>
void binding_fields(Visit& visit, auto& binding) {
    visit(binding.name);
    visit(binding.kind);
    visit(binding.register_index);
    visit(binding.space);
    visit(binding.count);
    visit(binding.bytes);
}

class Writer {
public:
    void operator()(bool flag) { raw<std::uint8_t>(flag ? 1 : 0); }
    void operator()(HlslRegisterKind kind) { raw(static_cast<std::uint8_t>(kind)); }
    void operator()(std::uint32_t value) { raw(value); }
    void operator()(const std::string& text) {
        raw<std::uint64_t>(text.size());
        bytes += text;
    }
    void operator()(const std::vector<std::uint32_t>& words) {
        raw<std::uint64_t>(words.size());
        bytes.append(reinterpret_cast<const char*>(words.data()), words.size() * sizeof(std::uint32_t));
    }
    void operator()(const std::vector<HlslBinding>& bindings) {
        raw<std::uint64_t>(bindings.size());
        for (const HlslBinding& binding : bindings) binding_fields(*this, binding);
    }

    std::string bytes;

private:
    // T sets how many bytes go out, which is why the length calls name std::uint64_t: a size takes
    // 8 bytes whatever the width of size_t.
    template <typename T>
    void raw(T value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
};

// Reads fields until one does not fit; `ok` stays false from then on.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes(bytes) {}

    // A byte other than 0 or 1 fails the whole payload, and the flag then reads as false.
    void operator()(bool& flag) {
        std::uint8_t value = 0;
        if (raw(value) && value > 1) ok = false;
        flag = value == 1;
    }
    void operator()(HlslRegisterKind& kind) {
        std::uint8_t value = 0;
        // UnorderedAccess serves as the highest value accepted, so an enumerator placed after it
        // would be refused until this bound moves.
        if (raw(value) && value > static_cast<std::uint8_t>(HlslRegisterKind::UnorderedAccess)) ok = false;
        kind = ok ? static_cast<HlslRegisterKind>(value) : HlslRegisterKind::ConstantBuffer;
    }
    void operator()(std::uint32_t& value) { raw(value); }
    void operator()(std::string& text) {
        std::uint64_t size = 0;
        if (!count(size, 1)) return;
        text.assign(bytes.substr(at, size));
        at += size;
    }
    void operator()(std::vector<std::uint32_t>& words) {
        std::uint64_t size = 0;
        if (!count(size, sizeof(std::uint32_t))) return;
        words.resize(size);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (size > 0) std::memcpy(words.data(), bytes.data() + at, size * sizeof(std::uint32_t));
        at += size * sizeof(std::uint32_t);
    }
    void operator()(std::vector<HlslBinding>& bindings) {
        std::uint64_t size = 0;
        // With 100 bytes left and 25 as the least per binding, a count above 4 is refused before
        // resize allocates anything for it.
        if (!count(size, binding_min_bytes)) return;
        bindings.resize(size);
        for (HlslBinding& binding : bindings) binding_fields(*this, binding);
    }

    bool finished() const { return ok && at == bytes.size(); }

private:
    template <typename T>
    bool raw(T& value) {
        // The position never passes the end, so the subtraction cannot wrap. After a failure
        // nothing more is read and the value keeps what the caller put in it.
        if (!ok || bytes.size() - at < sizeof value) return ok = false;
        std::memcpy(&value, bytes.data() + at, sizeof value);
        at += sizeof value;
        return true;
    }
    // A list's length, which the bytes left must be able to hold.
    bool count(std::uint64_t& size, std::size_t item_bytes) {
        if (!raw(size)) return false;
        // Dividing the bytes left, instead of multiplying the count, keeps a huge count from
        // overflowing past the check.
        if (size > (bytes.size() - at) / item_bytes) return ok = false;
        return true;
    }

    std::string_view bytes;
    std::size_t at = 0;
    bool ok = true;
};

// A send may take only part of the data, so the loop goes on from the first unsent byte. An empty
// payload succeeds without a call.
bool send_all(int socket, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads `size` more bytes onto `out`; false when the stream ends first.
bool receive_exactly(int socket, std::size_t size, std::string& out) {
    while (size > 0) {
        const std::size_t before = out.size();
        out.resize(before + std::min(size, receive_chunk_bytes));
        const ssize_t got = ::recv(socket, out.data() + before, out.size() - before, 0);
        // Trims the piece to what really came before any exit or retry. If 65536 bytes were asked
        // for and 1000 came, the string grows by 1000 and the next round continues right behind
        // them.
        out.resize(before + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

template <typename Message>
std::string encode(const Message& message) {
    Writer writer;
    Message::fields(writer, message);
    // A member is not moved implicitly on return; without the move the whole payload would be
    // copied.
    return std::move(writer.bytes);
}

template <typename Message>
bool decode(std::string_view payload, Message& message) {
    Reader reader(payload);
    Message::fields(reader, message);
    return reader.finished();
}

#define OV_HLSL_WORKER_MESSAGE(Message)                                                                                \
    template std::string encode<Message>(const Message&);                                                              \
    template bool decode<Message>(std::string_view, Message&);
// The header only declares encode and decode, so a new message type needs its own line here or its
// users fail to link.
OV_HLSL_WORKER_MESSAGE(HlslWorkerReady)
OV_HLSL_WORKER_MESSAGE(HlslCompileRequest)
OV_HLSL_WORKER_MESSAGE(HlslIncludeOpen)
OV_HLSL_WORKER_MESSAGE(HlslIncludeOpened)
OV_HLSL_WORKER_MESSAGE(HlslIncludeClose)
OV_HLSL_WORKER_MESSAGE(HlslCompileResult)
#undef OV_HLSL_WORKER_MESSAGE

bool send_message(int socket, HlslMessageKind kind, std::string_view payload) {
    char header[header_bytes];
    const auto kind_value = static_cast<std::uint32_t>(kind);
    const std::uint64_t length = payload.size();
    std::memcpy(header, &kind_value, sizeof kind_value);
    std::memcpy(header + sizeof kind_value, &length, sizeof length);
    return send_all(socket, header, sizeof header) && send_all(socket, payload.data(), payload.size());
}

bool receive_message(int socket, HlslMessage& message) {
    std::string header;
    if (!receive_exactly(socket, header_bytes, header)) return false;
    std::uint32_t kind = 0;
    std::uint64_t length = 0;
    std::memcpy(&kind, header.data(), sizeof kind);
    std::memcpy(&length, header.data() + sizeof kind, sizeof length);
    // The kind is taken as it came and may match no enumerator; read_as compares it before
    // decoding.
    message.kind = static_cast<HlslMessageKind>(kind);
    // receive_exactly appends, so a reused message must drop its old payload first. If the stream
    // then breaks off, the message is left with the new kind and a partial payload.
    message.payload.clear();
    return receive_exactly(socket, length, message.payload);
}

} // namespace ov::platform
