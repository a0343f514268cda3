#include "exposition/sample_parser.h"

#include <cstdint>
#include <cstring>

#include "exposition/line_fault.h"
#include "exposition/numeric_value.h"
#include "exposition/whitespace.h"
#include "platform/simd.h"
#include "selection/name_filters.h"

namespace gaugelens {
namespace {

/// A checked sample line, still as views into the snapshot.
struct SampleView {
  std::string_view name;
  std::string_view labels;
  std::string_view value;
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
  // The scan stops at every byte that can end a name; the few that turn out
  // not to (another control character, a letter outside ASCII) are passed.
  for (;; ++p) {
    p = platform::find_brace_space_or_non_ascii(p, end);
    if (p == end || ends_name_at(p, end)) return p;
  }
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

/// The length of the sample identity: the text before the first whitespace
/// character that lies outside a label set. Fails on misplaced delimiters or
/// an unclosed set.
Result<std::size_t, LineFault> scan_identity(std::string_view line) noexcept {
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
          return LineFault::invalid_label_delimiters;
        } else if (is_whitespace_at(p, end)) {
          return static_cast<std::size_t>(p - begin);
        }
        break;
      case ScanState::in_braces:
        if (c == '{') return LineFault::invalid_label_delimiters;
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
  return state == ScanState::outside ? LineFault::missing_sample_value
                                     : LineFault::unterminated_label_set;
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
Result<SampleView, LineFault> check_sample_line(std::string_view line) noexcept {
  const Result<std::size_t, LineFault> identity_length = scan_identity(line);
  if (!identity_length) return identity_length.error();
  const std::string_view identity = line.substr(0, identity_length.value());
  SampleView sample;
  sample.name = identity;
  if (const std::size_t brace = identity.find('{'); brace != std::string_view::npos) {
    if (identity.back() != '}') return LineFault::invalid_sample_identity;
    sample.name = identity.substr(0, brace);
    sample.labels = identity.substr(brace);
  }
  if (!is_metric_name(sample.name)) return LineFault::invalid_metric_name;
  sample.value = first_token(line.substr(identity.size()));
  if (sample.value.empty()) return LineFault::missing_sample_value;
  if (const Result<void, LineFault> value = check_sample_value(sample.value); !value) {
    return value.error();
  }
  return sample;
}

Failure line_failure(std::uint64_t line_number, LineFault fault) {
  std::string message = "line ";
  message += std::to_string(line_number);
  message += ": ";
  message += fault_text(fault);
  return Failure{std::move(message)};
}

}  // namespace

// The loop touches a line that is not selected as little as it can: its
// leading whitespace, its name prefix (one block scan), the filter test, and
// the search for the line feed. The line is trimmed at its end, its CR LF
// handled and its fields checked only once it is selected. Trimming the end
// first is not needed for the name prefix: the trailing whitespace, a CR
// before the line feed included, ends the prefix anyway.
Result<std::vector<Sample>> parse_snapshot(std::string_view text,
                                           std::span<const std::string> filters) {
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
    const Result<SampleView, LineFault> checked = check_sample_line(trim_end(start, line_end));
    if (!checked) return line_failure(line_number, checked.error());
    const SampleView& sample = checked.value();
    samples.push_back(
        Sample{std::string(sample.name), std::string(sample.labels), std::string(sample.value)});
  }
  return samples;
}

}  // namespace gaugelens
