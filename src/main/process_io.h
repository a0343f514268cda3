#pragma once

#include <sys/types.h>

#include <cstddef>
#include <span>
#include <string_view>

#include "main/run.h"

namespace gaugelens {

/// The write call used for output; the same contract as POSIX write(2), so
/// tests can put short writes and interruptions in its place.
using WriteFunction = ssize_t (*)(int fd, const void* data, std::size_t size);

/// What write_all reports when a write accepted no bytes at all.
inline constexpr int WRITE_ACCEPTED_NOTHING = -1;

/// Writes every byte of `bytes`, continuing after partial writes and
/// repeating interrupted ones. Returns 0, an error number, or
/// WRITE_ACCEPTED_NOTHING.
[[nodiscard]] int write_all(int fd, std::string_view bytes, WriteFunction write_function);

/// Makes the process safe to run before anything else happens: SIGPIPE is
/// ignored, so a vanished reader shows up as EPIPE, and closed standard
/// descriptors are reopened on /dev/null.
void prepare_process() noexcept;

/// Refuses an argument vector that is not UTF-8 (program name included).
/// Returns the error message, or an empty text when every argument is valid.
[[nodiscard]] std::string check_argument_encoding(std::span<const std::string_view> argv);

/// Writes the run's result to standard output or its error line to standard
/// error and returns the exit status: 0 written (or reader gone), 1 output
/// failed, 2 run failed.
[[nodiscard]] int deliver(const RunResult& result, WriteFunction write_function);

}  // namespace gaugelens
