#include "selection/name_filters.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "scan/simd.h"
#include "text/whitespace.h"

namespace gaugelens {
namespace {

/// The two bytes at `p` as one number, in the machine's byte order; the same
/// load is used for filters and names, so the order never matters.
std::uint16_t two_bytes(const char* p) noexcept {
  std::uint16_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

/// The place of the filter's head: its pair of bytes that occurs least often
/// in the filter itself, the first such. A name is searched for the heads,
/// and a filter like 131,000 `a` and a `b` is better found by its `ab` than
/// by `aa`, which a long name of `a` holds at every place.
std::size_t head_offset(std::string_view filter) {
  // Most filters are short and share no pair among their own: a count by
  // comparison finds that without allocating (a run may have many). Up to
  // 32 bytes it costs less than sorting where the first pair occurs once
  // (one pass: 1,400 instructions against 2,500 at 32 bytes), and at most
  // 1.4 times as much where every pair repeats (7,300 against 5,300;
  // callgrind).
  constexpr std::size_t SHORT = 32;
  if (filter.size() <= SHORT) {
    std::size_t best = 0;
    std::size_t best_count = SHORT;
    for (std::size_t i = 0; i + 1 < filter.size() && best_count > 1; ++i) {
      const std::uint16_t pair = two_bytes(filter.data() + i);
      std::size_t n = 0;
      for (std::size_t j = 0; j + 1 < filter.size(); ++j)
        n += two_bytes(filter.data() + j) == pair ? std::size_t{1} : std::size_t{0};
      if (n < best_count) {
        best = i;
        best_count = n;
      }
    }
    return best;
  }
  std::vector<std::uint16_t> pairs(filter.size() - 1);
  for (std::size_t i = 0; i + 1 < filter.size(); ++i)
    pairs[i] = two_bytes(filter.data() + i);
  std::vector<std::uint16_t> sorted = pairs;
  std::sort(sorted.begin(), sorted.end());
  const auto count = [&](std::uint16_t pair) {
    const auto [first, last] = std::equal_range(sorted.begin(), sorted.end(), pair);
    return last - first;
  };
  std::size_t best = 0;
  auto best_count = count(pairs[0]);
  for (std::size_t i = 1; i < pairs.size() && best_count > 1; ++i) {
    if (const auto n = count(pairs[i]); n < best_count) {
      best = i;
      best_count = n;
    }
  }
  return best;
}

/// False for a filter that no name prefix can hold: a prefix ends at the
/// first `{` or whitespace. (Whitespace outside ASCII is left out of the
/// test; such a filter only costs a fingerprint.)
bool can_select(std::string_view filter) noexcept {
  return std::none_of(filter.begin(), filter.end(), [](char c) {
    return c == '{' || is_ascii_whitespace(static_cast<unsigned char>(c));
  });
}

// What the compares at the places where a head occurs may cost, in bytes
// of filters, before a name goes to the automaton: twice the name's length,
// and 256 more. Without a budget, filters that share their head are each
// compared at every place it occurs: 1,000 filters of kv_cache_ and six
// letters on the 16 MiB standard snapshot take 223 M instructions instead of
// 17.9 M, 20,000 of server: and eight letters on the 1 MiB one 13.1 G
// instead of 77 M. The share for the name's length lets a long name be
// compared with a long filter where its head turns up: at 0, the filter of
// 131,000 a and a b against a name of 16 MiB of a ending in b goes to the
// automaton for the filter's length, 249.8 M instructions against 247.4 M;
// 1 or 4 in its place measure the same as 2 on every case here. The 256
// leave room for a compare with each default filter at a head of a short
// name (a place costs their 98 bytes): at 0 the defaults give most names
// to the automaton at their first head, and the 16 MiB standard snapshot
// takes 28.47 M instructions instead of 27.29 M (+4.3 %); 64 and 1,024
// measure the same as 256. (callgrind, whole runs, bench/filter_cases.py.)
constexpr std::size_t HEAD_BUDGET_PER_BYTE = 2;
constexpr std::size_t HEAD_BUDGET_PER_NAME = 256;

}  // namespace

std::vector<std::string_view> selectable_filters(std::span<const std::string> filters) {
  std::vector<std::string_view> selectable;
  for (const std::string& filter : filters) {
    if (can_select(filter)) selectable.emplace_back(filter);
  }
  return selectable;
}

std::vector<std::string> active_name_filters(std::span<const std::string> matches) {
  if (!matches.empty()) return {matches.begin(), matches.end()};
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
// is tested at once against the filters' heads, each filter's pair of bytes
// that occurs least often in it (head_offset; for most filters, the seven
// defaults among them, their first two bytes, which gives the defaults only
// three heads: "kv", "pr" and "ca"), and only where a head occurs are the
// filters of that head compared in full. Two bytes rather than one keep
// those places rare: "c", "k" and "p" occur in most metric names. Against
// the automaton alone this saves 1.5 % of the instructions of a whole run
// with the defaults on the 16 MiB standard snapshot (27.29 M against
// 27.70 M), 7.2 % with `--match _seconds`, which selects most of its lines
// (167.7 M against 180.7 M), and two thirds with the filter of 131,000 a
// and a b against a name of 16 MiB of a ending in b (247 M against 712 M);
// it costs 2 % with 1,000 filters that share their head "kv" (17.92 M
// against 17.56 M; callgrind).
//
// That pays while the filters are few and their heads rare in the name. A
// one-byte filter or more heads than the search takes go to an automaton
// instead, which reads each byte of the name once whatever the filters
// are; so does the rest of a name where the heads crowd, once their
// compares have used up a budget (each place may cost a compare with every
// filter of its head: a hundred filters that start with "ab" against a long
// run of "ab").
NameFilters::NameFilters(std::span<const std::string> filters)
    : filters_(filters), any_filter_(filters) {
  fast_ = !filters_.empty();
  min_length_ = filters_.empty() ? 0 : filters_.front().size();
  for (const std::string& filter : filters_) {
    min_length_ = std::min(min_length_, filter.size());
    hit_cost_ += 1 + filter.size();
    if (filter.size() < 2) {
      fast_ = false;
      continue;
    }
    const std::size_t offset = head_offset(filter);
    heads_of_filters_.push_back({two_bytes(filter.data() + offset), offset});
    max_offset_ = std::max(max_offset_, offset);
    fast_ = heads_.add(static_cast<unsigned char>(filter[offset]),
                       static_cast<unsigned char>(filter[offset + 1])) &&
            fast_;
  }
}

bool NameFilters::matches_at(std::string_view name, std::size_t pos) const noexcept {
  const std::uint16_t head = two_bytes(name.data() + pos);
  for (std::size_t i = 0; i < filters_.size(); ++i) {
    const auto [filter_head, offset] = heads_of_filters_[i];
    if (filter_head != head || pos < offset) continue;
    if (name.substr(pos - offset).starts_with(filters_[i])) return true;
  }
  return false;
}

bool NameFilters::matches(std::string_view name_prefix) const noexcept {
  if (!fast_) return any_filter_.contains_any(name_prefix);
  if (name_prefix.size() < min_length_) return false;
  const char* const begin = name_prefix.data();
  const char* const end = begin + name_prefix.size();
  // The compares may cost twice the name's length, and a little more for a
  // short name, before the automaton takes over.
  std::size_t budget = HEAD_BUDGET_PER_BYTE * name_prefix.size() + HEAD_BUDGET_PER_NAME;
  for (const char* p = scan::find_pair(heads_, begin, end); p != end;
       p = scan::find_pair(heads_, p + 1, end)) {
    // No filter whose head lies before `p` is left to find there: each
    // place was either no head or compared with every filter of its head.
    // So the filters still to find start at most the longest way from a
    // head to its filter's start before `p`.
    if (budget < hit_cost_) {
      const auto from = static_cast<std::size_t>(p - begin);
      return any_filter_.contains_any(name_prefix.substr(from - std::min(from, max_offset_)));
    }
    budget -= hit_cost_;
    if (matches_at(name_prefix, static_cast<std::size_t>(p - begin))) return true;
  }
  return false;
}

}  // namespace gaugelens
