#include "exposition/sample_parser.h"

#include <cstdint>
#include <cstring>
#include <optional>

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

/// The line without leading and trailing whitespace.
std::string_view trim(std::string_view line) noexcept {
  const char* begin = line.data();
  const char* end = begin + line.size();
  while (begin != end) {
    const std::size_t n = whitespace_length_at(begin, end);
    if (n == 0) break;
    begin += n;
  }
  while (end != begin) {
    const std::size_t n = whitespace_length_before(begin, end);
    if (n == 0) break;
    end -= n;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

/// Text up to the first `{` or whitespace character.
std::string_view name_prefix(std::string_view line) noexcept {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* p = begin; p != end; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (byte == '{') return {begin, static_cast<std::size_t>(p - begin)};
    if (may_start_whitespace(byte) && whitespace_length_at(p, end) != 0) {
      return {begin, static_cast<std::size_t>(p - begin)};
    }
  }
  return line;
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
        } else if (may_start_whitespace(static_cast<unsigned char>(c)) &&
                   whitespace_length_at(p, end) != 0) {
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
  const char* p = rest.data();
  const char* const end = p + rest.size();
  while (p != end) {
    const std::size_t n = whitespace_length_at(p, end);
    if (n == 0) break;
    p += n;
  }
  const char* const token = p;
  while (p != end && (!may_start_whitespace(static_cast<unsigned char>(*p)) ||
                      whitespace_length_at(p, end) == 0)) {
    ++p;
  }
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

ParseResult parse_snapshot(std::string_view text, std::span<const std::string> filters) {
  std::vector<Sample> samples;
  std::uint64_t line_number = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const auto* newline =
        static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* const line_end = newline != nullptr ? newline : end;
    std::string_view line(p, static_cast<std::size_t>(line_end - p));
    p = newline != nullptr ? newline + 1 : end;
    ++line_number;

    if (newline != nullptr && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (!matches_name_filters(name_prefix(line), filters)) continue;

    const LineOutcome outcome = check_sample_line(line);
    if (!outcome.fault.empty()) return line_error(line_number, outcome.fault);
    samples.push_back(Sample{std::string(outcome.sample.name), std::string(outcome.sample.labels),
                             std::string(outcome.sample.value)});
  }
  return samples;
}

}  // namespace gaugelens
