#include "exposition/sample_parser.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "exposition/numeric_value.h"
#include "exposition/whitespace.h"
#include "selection/name_filters.h"

namespace gaugelens {
namespace {

// Fault messages of a selected line.
constexpr std::string_view INVALID_LABEL_DELIMITERS = "invalid label delimiters";
constexpr std::string_view UNTERMINATED_LABEL_SET = "unterminated label set";
constexpr std::string_view MISSING_SAMPLE_VALUE = "missing sample value";
constexpr std::string_view INVALID_SAMPLE_IDENTITY = "invalid sample identity";
constexpr std::string_view INVALID_METRIC_NAME = "invalid metric name";

/// A checked sample line, still as views into the snapshot.
struct SampleView {
  std::string_view name;
  std::string_view labels;
  std::string_view value;
};

/// Either a checked line or its fault.
struct LineOutcome {
  SampleView sample;
  std::string_view fault;
};

/// The line without trailing whitespace; the parse loop has already removed
/// the leading whitespace.
std::string_view trim_end(const char* begin, const char* end) noexcept {
  while (end != begin) {
    const std::size_t n = whitespace_length_before(begin, end);
    if (n == 0) break;
    end -= n;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

/// True for the bytes that end a name prefix by themselves: `{` and the ASCII
/// whitespace, line feed included.
constexpr bool ends_name_ascii(unsigned char byte) noexcept {
  return byte == '{' || byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
}

/// Whether the byte at `p` ends a name prefix: `{` or the start of any
/// whitespace character.
bool ends_name_at(const char* p, const char* end) noexcept {
  const auto byte = static_cast<unsigned char>(*p);
  if (byte < 0x80) return ends_name_ascii(byte);
  return is_whitespace_at(p, end);
}

/// The first byte from `p` that ends a name prefix, or `end`. Since the line
/// feed is whitespace, this never runs past the line.
const char* find_name_end(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  // A block of 16 bytes at a time: every byte that can end a name is `{`, at
  // most 0x20 or non-ASCII, and as signed bytes the last two are exactly those
  // below 0x21, so two compares find every candidate. Candidates that are not
  // an end (another control character, a letter outside ASCII) are passed over.
  const __m128i brace = _mm_set1_epi8('{');
  const __m128i above_space = _mm_set1_epi8(0x21);
  for (; end - p >= 16; p += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto lanes = static_cast<std::uint32_t>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, brace), _mm_cmplt_epi8(block, above_space))));
    for (; lanes != 0; lanes &= lanes - 1) {
      const char* const candidate = p + std::countr_zero(lanes);
      if (ends_name_at(candidate, end)) return candidate;
    }
  }
#endif
  for (; p != end; ++p) {
    if (ends_name_at(p, end)) return p;
  }
  return end;
}

/// The line feed that ends the line holding `p`, or `end` for the last line.
const char* find_line_feed(const char* p, const char* end) noexcept {
  const void* newline = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  return newline != nullptr ? static_cast<const char*>(newline) : end;
}

/// The start of the line after the one that holds `p`, or `end`.
const char* next_line(const char* p, const char* end) noexcept {
  const char* const line_feed = find_line_feed(p, end);
  return line_feed != end ? line_feed + 1 : end;
}

/// `p` moved past the whitespace at the start of a line, but never past its
/// line feed.
const char* skip_leading_whitespace(const char* p, const char* end) noexcept {
  while (p != end && *p != '\n') {
    const std::size_t n = whitespace_length_at(p, end);
    if (n == 0) break;
    p += n;
  }
  return p;
}

bool is_name_start(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool is_name_char(char c) noexcept {
  return is_name_start(c) || (c >= '0' && c <= '9');
}

bool is_metric_name(std::string_view name) noexcept {
  if (name.empty() || !is_name_start(name.front())) return false;
  for (const char c : name.substr(1)) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

enum class ScanState { outside, in_braces, in_quotes, escaped };

/// Where the sample identity ends, or why it cannot.
struct IdentityScan {
  std::size_t length = 0;
  std::string_view fault;
};

/// The sample identity: the text before the first whitespace character that
/// lies outside a label set. Fails on misplaced delimiters or an unclosed set.
IdentityScan scan_identity(std::string_view line) noexcept {
  ScanState state = ScanState::outside;
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* p = begin; p != end; ++p) {
    const char c = *p;
    switch (state) {
      case ScanState::outside:
        if (c == '{') {
          state = ScanState::in_braces;
        } else if (c == '}' || c == '"') {
          return {0, INVALID_LABEL_DELIMITERS};
        } else if (is_whitespace_at(p, end)) {
          return {static_cast<std::size_t>(p - begin), {}};
        }
        break;
      case ScanState::in_braces:
        if (c == '{') return {0, INVALID_LABEL_DELIMITERS};
        if (c == '}') state = ScanState::outside;
        if (c == '"') state = ScanState::in_quotes;
        break;
      case ScanState::in_quotes:
        if (c == '\\') state = ScanState::escaped;
        if (c == '"') state = ScanState::in_braces;
        break;
      case ScanState::escaped:
        // The escaped character may be several bytes long; its continuation
        // bytes are never delimiters, so staying byte-wise is safe.
        state = ScanState::in_quotes;
        break;
    }
  }
  return {0, state == ScanState::outside ? MISSING_SAMPLE_VALUE : UNTERMINATED_LABEL_SET};
}

/// The first maximal run of non-whitespace characters in `rest`, or empty.
std::string_view first_token(std::string_view rest) noexcept {
  const char* const end = rest.data() + rest.size();
  const char* const token = skip_whitespace(rest.data(), end);
  const char* p = token;
  while (p != end && !is_whitespace_at(p, end))
    ++p;
  return {token, static_cast<std::size_t>(p - token)};
}

/// Checks one selected, trimmed sample line.
LineOutcome check_sample_line(std::string_view line) noexcept {
  const IdentityScan scan = scan_identity(line);
  if (!scan.fault.empty()) return {{}, scan.fault};
  const std::string_view identity = line.substr(0, scan.length);
  SampleView sample;
  sample.name = identity;
  if (const std::size_t brace = identity.find('{'); brace != std::string_view::npos) {
    if (identity.back() != '}') return {{}, INVALID_SAMPLE_IDENTITY};
    sample.name = identity.substr(0, brace);
    sample.labels = identity.substr(brace);
  }
  if (!is_metric_name(sample.name)) return {{}, INVALID_METRIC_NAME};
  sample.value = first_token(line.substr(scan.length));
  if (sample.value.empty()) return {{}, MISSING_SAMPLE_VALUE};
  if (const auto fault = check_sample_value(sample.value)) return {{}, *fault};
  return {sample, {}};
}

ParseError line_error(std::uint64_t line_number, std::string_view fault) {
  std::string message = "line ";
  message += std::to_string(line_number);
  message += ": ";
  message += fault;
  return ParseError{std::move(message)};
}

}  // namespace

// The loop touches a line that is not selected as little as it can: its
// leading whitespace, its name prefix (one block scan), the filter test, and
// the search for the line feed. The line is trimmed at its end, its CR LF
// handled and its fields checked only once it is selected. Trimming the end
// first is not needed for the name prefix: the trailing whitespace, a CR
// before the line feed included, ends the prefix anyway.
ParseResult parse_snapshot(std::string_view text, std::span<const std::string> filters) {
  const NameFilters name_filters(filters);
  std::vector<Sample> samples;
  // Room for one sample per 256 bytes, several times the share of a typical
  // snapshot: each growth would copy the list into fresh pages, each page
  // first touched through a fault, while the part of the reservation that is
  // never used is never touched and costs no memory.
  samples.reserve(text.size() / 256);
  std::uint64_t line_number = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    ++line_number;
    const char* const start = skip_leading_whitespace(p, end);
    if (start == end) break;
    if (*start == '\n') {  // blank line
      p = start + 1;
      continue;
    }
    if (*start == '#') {
      p = next_line(start, end);
      continue;
    }
    const char* const name_end = find_name_end(start, end);
    if (!name_filters.matches({start, static_cast<std::size_t>(name_end - start)})) {
      p = next_line(name_end, end);
      continue;
    }
    const char* const line_end = find_line_feed(name_end, end);
    p = line_end != end ? line_end + 1 : end;
    const LineOutcome outcome = check_sample_line(trim_end(start, line_end));
    if (!outcome.fault.empty()) return line_error(line_number, outcome.fault);
    samples.push_back(Sample{std::string(outcome.sample.name), std::string(outcome.sample.labels),
                             std::string(outcome.sample.value)});
  }
  return samples;
}

}  // namespace gaugelens
