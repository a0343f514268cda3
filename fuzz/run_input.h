#pragma once

// What the whole-run targets (whole_run, scan, stream) share: how an input
// splits into a snapshot and filters, and a snapshot source that hands the
// bytes over in reads of chosen sizes.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "fuzz_check.h"
#include "platform/stream.h"

namespace gaugelens::fuzz {

/// The snapshot of an input and the filters in force: the bytes before the
/// first OPERAND_SEPARATOR, and the --match operands after it, or the
/// defaults when there is none.
struct RunInput {
  std::string_view snapshot;
  std::vector<std::string> filters;
};

[[nodiscard]] RunInput split_run_input(std::string_view input);

/// Hands `bytes` over in reads of sizes chosen by `choices`.
class ChoppedSource final : public ByteSource {
 public:
  ChoppedSource(std::string_view bytes, Choices& choices) : bytes_(bytes), choices_(choices) {}

  Result<std::size_t> read(std::span<char> buffer) override;

 private:
  std::string_view bytes_;
  Choices& choices_;
  std::size_t offset_ = 0;
};

}  // namespace gaugelens::fuzz
