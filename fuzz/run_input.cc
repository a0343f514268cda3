/*
 * Cuts an input at its first separator into snapshot and filters, and serves bytes in reads of
 * varying length. The snapshot remains a view, so the input must outlive it.
 */
#include "run_input.h"

#include <algorithm>
#include <cstring>

#include "selection/name_filters.h"

namespace gaugelens::fuzz {

RunInput split_run_input(std::string_view input) {
  const std::size_t split = input.find(OPERAND_SEPARATOR);
  RunInput run{input.substr(0, split), {}};
  run.filters = split == std::string_view::npos
                    ? active_name_filters({})
                    : active_name_filters(split_operands(input.substr(split + 1)));
  return run;
}

Result<std::size_t> ChoppedSource::read(std::span<char> buffer) {
  std::size_t count = std::min(buffer.size(), bytes_.size() - offset_);
  // Adding 1 keeps a shortened read from returning zero, which is left to exhausted bytes or an
  // empty buffer.
  if (count > 1 && choices_.below(2) == 0) count = 1 + choices_.below(count);
  if (count != 0) std::memcpy(buffer.data(), bytes_.data() + offset_, count);
  offset_ += count;
  return count;
}

}  // namespace gaugelens::fuzz
