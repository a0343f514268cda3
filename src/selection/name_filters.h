#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/simd.h"

namespace gaugelens {

/// Fragments of KV-cache metric names, used when no --match is given.
inline constexpr std::array<std::string_view, 7> DEFAULT_NAME_FILTERS = {
    "kv_cache",      "prefix_cache",         "kv_block",           "kv_transfer",
    "cached_tokens", "prompt_tokens_cached", "prefill_kv_computed"};

/// The substrings in force: `matches` (the --match operands, in command-line
/// order) when there are any, else the defaults. Never empty.
[[nodiscard]] std::vector<std::string> active_name_filters(std::span<const std::string> matches);

/// True when `name_prefix` contains one of `filters` (exact bytes, case-sensitive).
[[nodiscard]] bool matches_name_filters(std::string_view name_prefix,
                                        std::span<const std::string> filters) noexcept;

/// Two bytes in a row.
struct BytePair {
  unsigned char first;
  unsigned char second;

  friend bool operator==(const BytePair&, const BytePair&) = default;
};

/// A few two-byte sequences ("fingerprints"), at most
/// scan::Fingerprints::MAX_PAIRS, such that every name prefix that
/// `filters` select holds one of them: searching a whole snapshot for them
/// finds every line that can be selected, and few others. They are chosen to
/// be rare in `text`, judged on a sample of it. Nothing when no such set
/// exists: a one-byte filter (almost every line would hold it), or filters
/// with too little in common.
[[nodiscard]] std::optional<std::vector<BytePair>> choose_fingerprints(
    std::span<const std::string> filters, std::string_view text);

/// The filters in force, prepared once per run for testing every line of a
/// snapshot. `matches` selects exactly what `matches_name_filters` selects.
class NameFilters {
 public:
  /// Copies `filters`; they need not outlive the object.
  explicit NameFilters(std::span<const std::string> filters);

  /// True when `name_prefix` contains one of the filters.
  [[nodiscard]] bool matches(std::string_view name_prefix) const noexcept;

 private:
  [[nodiscard]] bool matches_at(std::string_view name, std::size_t pos) const noexcept;

  std::vector<std::string> filters_;
  std::vector<std::uint16_t> filter_heads_;  // the first two bytes of each filter
  scan::BytePairs heads_;
  std::size_t min_length_ = 0;
  bool fast_ = false;
};

}  // namespace gaugelens
