#include "exposition/sample_parser.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "exposition/line_fault.h"
#include "exposition/numeric_value.h"
#include "scan/pair_search.h"
#include "scan/simd.h"
#include "selection/name_filters.h"
#include "text/whitespace.h"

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
  return byte == '{' || is_ascii_whitespace(byte);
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
    p = scan::find_brace_space_or_non_ascii(p, end);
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

/// The end of the quoted label value whose opening quote ends just before
/// `p`: the byte after its closing quote, or nullptr when the line ends
/// first. Only quotes and backslashes matter inside; an escaped character
/// may be several bytes long, but its continuation bytes are never
/// delimiters, so skipping the one byte after the backslash is safe.
const char* skip_quoted(const char* p, const char* end) noexcept {
  for (;;) {
    p = scan::find_first_of<'"', '\\'>(p, end);
    if (p == end) return nullptr;
    if (*p++ == '"') return p;
    if (p == end) return nullptr;
    ++p;
  }
}

/// The end of the label set whose opening brace ends just before `p`: the
/// byte after its closing brace. Inside one only braces and quotes matter,
/// so the scan jumps from delimiter to delimiter.
Result<const char*, LineFault> skip_label_set(const char* p, const char* end) {
  for (;;) {
    p = scan::find_first_of<'{', '}', '"'>(p, end);
    if (p == end) return LineFault::unterminated_label_set;
    if (*p == '{') return LineFault::invalid_label_delimiters;
    if (*p++ == '}') return p;
    p = skip_quoted(p, end);
    if (p == nullptr) return LineFault::unterminated_label_set;
  }
}

/// The length of the sample identity: the text before the first whitespace
/// character that lies outside a label set. Fails on misplaced delimiters or
/// an unclosed set. The scan starts at `from`, outside a label set; the
/// caller knows the bytes before it hold no delimiter and no whitespace.
Result<std::size_t, LineFault> scan_identity(std::string_view line, std::size_t from = 0) {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* p = begin + from; p != end;) {
    const char c = *p;
    if (c == '{') {
      const Result<const char*, LineFault> after = skip_label_set(p + 1, end);
      if (!after) return after.error();
      p = after.value();
      continue;
    }
    if (c == '}' || c == '"') return LineFault::invalid_label_delimiters;
    if (is_whitespace_at(p, end)) return static_cast<std::size_t>(p - begin);
    ++p;
  }
  return LineFault::missing_sample_value;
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

/// Checks one selected, trimmed sample line whose name prefix (up to the
/// first `{` or whitespace) is `name_length` bytes long.
Result<SampleView, LineFault> check_sample_line(std::string_view line, std::size_t name_length) {
  // A prefix that is a valid name holds no delimiter and no whitespace, so
  // the identity scan can start after it; otherwise the scan from the start
  // finds the first fault in the order the rules give.
  const std::size_t from = is_metric_name(line.substr(0, name_length)) ? name_length : 0;
  const Result<std::size_t, LineFault> identity_length = scan_identity(line, from);
  if (!identity_length) return identity_length.error();
  const std::string_view identity = line.substr(0, identity_length.value());
  SampleView sample;
  sample.name = identity;
  if (const std::size_t brace = identity.find('{'); brace != std::string_view::npos) {
    if (identity.back() != '}') return LineFault::invalid_sample_identity;
    sample.name = identity.substr(0, brace);
    sample.labels = identity.substr(brace);
  }
  // After a valid prefix the name is that prefix, already checked.
  if (from == 0 && !is_metric_name(sample.name)) return LineFault::invalid_metric_name;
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

/// The number of the line that starts at `line`, counted from 1. Only a
/// fault needs it, so the scans never count lines as they go.
std::uint64_t line_number_at(const char* begin, const char* line) noexcept {
  std::uint64_t line_feeds = 0;
  for (const char* p = begin;
       (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(line - p)))) !=
       nullptr;
       ++p) {
    ++line_feeds;
  }
  return line_feeds + 1;
}

/// What became of one line.
struct LineVisit {
  const char* next;  ///< the start of the following line, or the end of the text
  std::optional<LineFault> fault;
};

/// Decides the line that starts at `line`, which lies before `end`. A line
/// that is not selected is touched as little as possible: its leading
/// whitespace, its name prefix (one block scan), the filter test, and the
/// search for the line feed. A selected line is trimmed at its end, its CR LF
/// handled and its fields checked, and becomes a sample. Trimming the end
/// first is not needed for the name prefix: the trailing whitespace, a CR
/// before the line feed included, ends the prefix anyway.
LineVisit visit_line(const char* line, const char* end, const NameFilters& name_filters,
                     SampleSink& sink, std::size_t& count) {
  const char* const start = skip_leading_whitespace(line, end);
  if (start == end) return {end, std::nullopt};
  if (*start == '\n') return {start + 1, std::nullopt};  // blank line
  if (*start == '#') return {next_line(start, end), std::nullopt};
  const char* const name_end = find_name_end(start, end);
  if (!name_filters.matches({start, static_cast<std::size_t>(name_end - start)})) {
    return {next_line(name_end, end), std::nullopt};
  }
  const char* const line_end = find_line_feed(name_end, end);
  const char* const next = line_end != end ? line_end + 1 : end;
  const Result<SampleView, LineFault> checked =
      check_sample_line(trim_end(start, line_end), static_cast<std::size_t>(name_end - start));
  if (!checked) return {next, checked.error()};
  const SampleView& sample = checked.value();
  sink.accept(Sample{sample.name, sample.labels, sample.value});
  ++count;
  return {next, std::nullopt};
}

}  // namespace

// Most lines of a snapshot are not selected, and a line can be selected
// only if its name prefix holds one of a few fingerprints (pairs of bytes
// taken from the filters). So rather than visiting every line, the scan
// searches the whole text for the fingerprints, a block of bytes at a time,
// and visits only the lines they occur in. Everything between two such
// lines is passed over without a look at its line structure: no line there
// can be selected. A line with a fingerprint in its labels, its value or a
// comment is visited and passed over like any other. Where no small set of
// fingerprints covers the filters (a one-byte filter, say) every line is
// visited in turn.
Result<std::size_t> parse_snapshot(std::string_view text, std::span<const std::string> filters,
                                   SampleSink& sink) {
  const NameFilters name_filters(filters);
  std::size_t count = 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  if (const std::optional<std::vector<BytePair>> fingerprints =
          choose_fingerprints(filters, text)) {
    scan::PairSearch search;
    for (const BytePair& pair : *fingerprints)
      search.add(pair.first, pair.second);
    // `p` is always the start of a line, and no fingerprint occurs between
    // it and `hit`, so the line holding `hit` starts after the last line
    // feed before it, which is seldom far.
    for (const char* hit = search.find(p, end); hit != end; hit = search.find(p, end)) {
      const char* const line_feed = scan::find_last(p, hit, '\n');
      const char* const line = line_feed != nullptr ? line_feed + 1 : p;
      const LineVisit visit = visit_line(line, end, name_filters, sink, count);
      if (visit.fault) return line_failure(line_number_at(begin, line), *visit.fault);
      p = visit.next;
    }
    return count;
  }
  while (p != end) {
    const LineVisit visit = visit_line(p, end, name_filters, sink, count);
    if (visit.fault) return line_failure(line_number_at(begin, p), *visit.fault);
    p = visit.next;
  }
  return count;
}

Result<std::vector<Sample>> parse_snapshot(std::string_view text,
                                           std::span<const std::string> filters) {
  class Collector final : public SampleSink {
   public:
    void accept(const Sample& sample) override { samples.push_back(sample); }
    std::vector<Sample> samples;
  };
  Collector collector;
  Result<std::size_t> parsed = parse_snapshot(text, filters, collector);
  if (!parsed) return std::move(parsed.error());
  return std::move(collector.samples);
}

}  // namespace gaugelens
