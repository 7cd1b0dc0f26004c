/*
 * Lists the process's memory mappings and finds its executable with plain system calls and stack
 * buffers. for_each_mapping reads in chunks, gathers characters into a line and passes what
 * parse_line makes of it to the callback.
 */
#include "process_maps.h"

#include <fcntl.h>
#include <unistd.h>

namespace ov::detail::d3d12_platform {

namespace {

constexpr std::size_t chunk_bytes = 4096;
constexpr std::size_t line_bytes = 4608; // a 4096-byte path and the fields before it

// Stops at the first character that is not a lower-case hex digit and leaves `at` there for the
// caller to test; without digits the value is 0.
std::uintptr_t parse_hex(const char*& at) {
    std::uintptr_t value = 0;
    for (;; ++at) {
        const char c = *at;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else
            return value;
    }
}

void skip_field(const char*& at) {
    while (*at != ' ' && *at != '\0') ++at;
    while (*at == ' ') ++at;
}

// "start-end perms offset dev inode   path"
bool parse_line(const char* line, Mapping& mapping) {
    const char* at = line;
    mapping.start = parse_hex(at);
    if (*at != '-') return false;
    ++at;
    mapping.end = parse_hex(at);
    if (*at != ' ') return false;
    ++at;
    mapping.readable = at[0] == 'r';
    mapping.writable = at[1] == 'w';
    mapping.executable = at[2] == 'x';
    skip_field(at);
    mapping.offset = parse_hex(at);
    while (*at == ' ') ++at;
    skip_field(at); // device
    skip_field(at); // inode
    // Takes the rest of the line, so a path with spaces stays whole. It points into the caller's
    // line buffer, which the next line overwrites.
    mapping.path = at;
    return true;
}

} // namespace

bool for_each_mapping(bool (*visit)(const Mapping& mapping, void* context), void* context) {
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char chunk[chunk_bytes];
    char line[line_bytes];
    std::size_t used = 0;
    bool more = true;
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) break;
        for (ssize_t i = 0; i < got && more; ++i) {
            if (chunk[i] != '\n') {
                // An overlong line is cut, with one byte kept for the terminator. `used` carries
                // over between reads, which joins a line split across two chunks.
                if (used + 1 < sizeof line) line[used++] = chunk[i];
                continue;
            }
            line[used] = '\0';
            used = 0;
            Mapping mapping;
            if (parse_line(line, mapping)) more = visit(mapping, context);
        }
        if (got == 0 || !more) break;
    }
    close(fd);
    return true;
}

std::size_t executable_path(char* path, std::size_t size) {
    if (size == 0) return 0;
    // readlink writes no terminator, hence the byte held back.
    const ssize_t length = readlink("/proc/self/exe", path, size - 1);
    if (length <= 0) return 0;
    path[length] = '\0';
    return static_cast<std::size_t>(length);
}

} // namespace ov::detail::d3d12_platform
