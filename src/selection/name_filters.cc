#include "selection/name_filters.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gaugelens {
namespace {

/// The two bytes at `p` as one number, in the machine's byte order; the same
/// load is used for filters and names, so the order never matters.
std::uint16_t two_bytes(const char* p) noexcept {
  std::uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

}  // namespace

std::vector<std::string> active_name_filters(const Options& options) {
  if (!options.matches.empty()) return options.matches;
  return {DEFAULT_NAME_FILTERS.begin(), DEFAULT_NAME_FILTERS.end()};
}

bool matches_name_filters(std::string_view name_prefix,
                          std::span<const std::string> filters) noexcept {
  for (const std::string& filter : filters) {
    if (name_prefix.find(filter) != std::string_view::npos) return true;
  }
  return false;
}

// Most name prefixes of a snapshot match nothing, and testing each filter in
// turn reads every name once per filter. Instead every position of the name
// is tested at once against the filters' first two bytes (their "heads"; the
// seven defaults have only three: "kv", "pr" and "ca"), and only where a head
// occurs are the filters compared in full. Two bytes rather than one keep
// those places rare: "c", "k" and "p" occur in most metric names.
NameFilters::NameFilters(std::span<const std::string> filters)
    : filters_(filters.begin(), filters.end()) {
  fast_ = !filters_.empty();
  min_length_ = filters_.empty() ? 0 : filters_.front().size();
  for (const std::string& filter : filters_) {
    min_length_ = std::min(min_length_, filter.size());
    if (filter.size() < 2) {
      fast_ = false;
      continue;
    }
    const std::uint16_t head = two_bytes(filter.data());
    filter_heads_.push_back(head);
    const auto first = static_cast<unsigned char>(filter[0]);
    const auto second = static_cast<unsigned char>(filter[1]);
    bool known = false;
    for (std::size_t i = 0; i < head_count_; ++i) {
      known = known || (head_firsts_[i].bytes[0] == first && head_seconds_[i].bytes[0] == second);
    }
    if (known) continue;
    if (head_count_ == MAX_HEADS) {
      fast_ = false;
      continue;
    }
    head_firsts_[head_count_].bytes.fill(first);
    head_seconds_[head_count_].bytes.fill(second);
    ++head_count_;
    is_head_first_[first] = true;
  }
}

bool NameFilters::matches_at(std::string_view name, std::size_t pos) const noexcept {
  const std::uint16_t head = two_bytes(name.data() + pos);
  const std::string_view rest = name.substr(pos);
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    if (filter_heads_[i] == head && rest.starts_with(filters_[i])) return true;
  }
  return false;
}

#if defined(__SSE2__)
// Bit i is set when a head starts at block[i]; reads block[0] to block[16].
std::uint32_t NameFilters::head_lanes(const char* block) const noexcept {
  const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
  __m128i found = _mm_setzero_si128();
  for (std::size_t i = 0; i < head_count_; ++i) {
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(&head_firsts_[i]));
    const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(&head_seconds_[i]));
    found = _mm_or_si128(found,
                         _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(next, second)));
  }
  return static_cast<std::uint32_t>(_mm_movemask_epi8(found));
}
#endif

bool NameFilters::matches(std::string_view name_prefix) const noexcept {
  if (!fast_) return matches_name_filters(name_prefix, filters_);
  const std::size_t size = name_prefix.size();
  if (size < min_length_) return false;
  const std::size_t last = size - min_length_;  // the last place a filter can start
#if defined(__SSE2__)
  if (size > BLOCK) {
    // Blocks of 16 places; the last block is moved back to end with the name
    // (each block reads one byte past its places), and places that an earlier
    // block has tested are masked off.
    for (std::size_t done = 0; done <= last;) {
      const std::size_t at = std::min(done, size - BLOCK - 1);
      std::uint32_t lanes = head_lanes(name_prefix.data() + at) >> (done - at) << (done - at);
      if (last - at < BLOCK - 1) lanes &= (std::uint32_t{2} << (last - at)) - 1;
      for (; lanes != 0; lanes &= lanes - 1) {
        if (matches_at(name_prefix, at + static_cast<std::size_t>(std::countr_zero(lanes)))) {
          return true;
        }
      }
      done = at + BLOCK;
    }
    return false;
  }
#endif
  for (std::size_t pos = 0; pos <= last; ++pos) {
    if (is_head_first_[static_cast<unsigned char>(name_prefix[pos])] &&
        matches_at(name_prefix, pos)) {
      return true;
    }
  }
  return false;
}

}  // namespace gaugelens
