#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace gaugelens {

/// Fragments of KV-cache metric names, used when no --match is given.
inline constexpr std::array<std::string_view, 7> DEFAULT_NAME_FILTERS = {
    "kv_cache",      "prefix_cache",         "kv_block",           "kv_transfer",
    "cached_tokens", "prompt_tokens_cached", "prefill_kv_computed"};

/// The substrings in force: the --match operands in command-line order, or
/// the defaults when there are none. Never empty; never holds an empty text.
[[nodiscard]] std::vector<std::string> active_name_filters(const Options& options);

/// True when `name_prefix` contains one of `filters` (exact bytes, case-sensitive).
[[nodiscard]] bool matches_name_filters(std::string_view name_prefix,
                                        std::span<const std::string> filters) noexcept;

/// The filters in force, prepared once per run for testing every line of a
/// snapshot. `matches` selects exactly what `matches_name_filters` selects.
class NameFilters {
 public:
  /// Copies `filters`; they need not outlive the object.
  explicit NameFilters(std::span<const std::string> filters);

  /// True when `name_prefix` contains one of the filters.
  [[nodiscard]] bool matches(std::string_view name_prefix) const noexcept;

 private:
  /// Up to this many distinct two-byte heads take the fast path; more, or a
  /// one-byte filter, fall back to one search per filter.
  static constexpr std::size_t MAX_HEADS = 8;
  static constexpr std::size_t BLOCK = 16;

  /// One byte repeated across a 16-byte block, for comparing a block at once.
  struct alignas(BLOCK) Splat {
    std::array<unsigned char, BLOCK> bytes;
  };

  [[nodiscard]] bool matches_at(std::string_view name, std::size_t pos) const noexcept;
  [[nodiscard]] std::uint32_t head_lanes(const char* block) const noexcept;

  std::vector<std::string> filters_;
  std::vector<std::uint16_t> filter_heads_;  // the first two bytes of each filter
  std::array<Splat, MAX_HEADS> head_firsts_{};
  std::array<Splat, MAX_HEADS> head_seconds_{};
  std::size_t head_count_ = 0;
  std::array<bool, 256> is_head_first_{};
  std::size_t min_length_ = 0;
  bool fast_ = false;
};

}  // namespace gaugelens
