#pragma once
// Loads that must not block on a named pipe, tested without hanging the
// suite when they regress: the load runs on a thread, and once a deadline
// passes the pipe's readers are let go (its writing end opened and closed, so
// they read end of file) until the load returns.

#include <filesystem>
#include <functional>

namespace ov_test {

// Makes a FIFO at `path`; throws when it cannot.
void make_fifo(const std::filesystem::path& path);

// Runs `load`; true when it returned within a few seconds without being let
// go, false when it had to be freed from `fifo`.
bool returns_without_blocking(const std::filesystem::path& fifo, const std::function<void()>& load);

} // namespace ov_test
