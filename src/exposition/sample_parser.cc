#include "exposition/sample_parser.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "base/messages.h"
#include "exposition/line_fault.h"
#include "exposition/numeric_value.h"
#include "scan/lines.h"
#include "scan/simd.h"
#include "selection/name_filters.h"
#include "selection/visit_plan.h"
#include "text/whitespace.h"

namespace gaugelens {
namespace {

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

bool is_metric_name(std::string_view name) noexcept {
  if (name.empty()) return false;
  const auto first = static_cast<unsigned char>(name.front());
  const bool letter = static_cast<unsigned char>((first | 0x20) - 'a') < 26;
  if (!letter && first != '_' && first != ':') return false;
  const char* const end = name.data() + name.size();
  return scan::find_not_name_character(name.data() + 1, end) == end;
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
/// byte after its closing brace, or nullptr with `fault` set. Inside one only
/// braces and quotes matter, so the scan jumps from delimiter to delimiter.
const char* skip_label_set(const char* p, const char* end, LineFault& fault) noexcept {
  for (;;) {
    p = scan::find_first_of<'{', '}', '"'>(p, end);
    if (p == end) {
      fault = LineFault::unterminated_label_set;
      return nullptr;
    }
    if (*p == '{') {
      fault = LineFault::invalid_label_delimiters;
      return nullptr;
    }
    if (*p++ == '}') return p;
    p = skip_quoted(p, end);
    if (p == nullptr) {
      fault = LineFault::unterminated_label_set;
      return nullptr;
    }
  }
}

/// The end of the sample identity: the first whitespace character that
/// lies outside a label set, or nullptr with `fault` set on misplaced
/// delimiters, an unclosed set or no whitespace at all. The scan starts at
/// `p`, outside a label set; the caller knows the bytes before it hold no
/// delimiter and no whitespace.
const char* scan_identity(const char* p, const char* end, LineFault& fault) noexcept {
  while (p != end) {
    const char c = *p;
    if (c == '{') {
      p = skip_label_set(p + 1, end, fault);
      if (p == nullptr) return nullptr;
      continue;
    }
    if (c == '}' || c == '"') {
      fault = LineFault::invalid_label_delimiters;
      return nullptr;
    }
    if (is_whitespace_at(p, end)) return p;
    ++p;
  }
  fault = LineFault::missing_sample_value;
  return nullptr;
}

/// The first maximal run of non-whitespace characters in [`p`, `end`), or
/// empty. A value token is mostly ASCII digits: printable ASCII is passed a
/// block at a time without decoding.
std::string_view first_token(const char* p, const char* end) noexcept {
  const char* const token = skip_whitespace(p, end);
  for (p = token;; ++p) {
    p = scan::find_space_or_non_ascii(p, end);
    if (p == end || is_whitespace_at(p, end)) break;
  }
  return {token, static_cast<std::size_t>(p - token)};
}

/// Checks one selected, trimmed sample line whose name prefix (up to the
/// first `{` or whitespace) is `name_length` bytes long, all but its value,
/// and fills `sample`; or gives the line's fault.
std::optional<LineFault> check_sample_line(std::string_view line, std::size_t name_length,
                                           Sample& sample) noexcept {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  // A prefix that is a valid name holds no delimiter and no whitespace, so
  // the identity scan can start after it; otherwise the scan from the start
  // finds the first fault in the order the rules give.
  const bool named = is_metric_name(line.substr(0, name_length));
  LineFault fault{};
  const char* const identity_end = scan_identity(begin + (named ? name_length : 0), end, fault);
  if (identity_end == nullptr) return fault;
  const std::string_view identity(begin, static_cast<std::size_t>(identity_end - begin));
  sample.name = identity;
  sample.labels = {};
  std::size_t brace = std::string_view::npos;
  if (!named) {
    brace = identity.find('{');
  } else if (identity.size() > name_length && identity[name_length] == '{') {
    brace = name_length;  // after a valid prefix the identity goes on only with a label set
  }
  if (brace != std::string_view::npos) {
    if (identity.back() != '}') return LineFault::invalid_sample_identity;
    sample.name = identity.substr(0, brace);
    sample.labels = identity.substr(brace);
  }
  // After a valid prefix the name is that prefix, already checked.
  if (!named && !is_metric_name(sample.name)) return LineFault::invalid_metric_name;
  sample.raw_value = first_token(identity_end, end);
  if (sample.raw_value.empty()) return LineFault::missing_sample_value;
  return std::nullopt;
}

/// The last check of a line, its value token's: `number` gets the token's
/// value when `wanted`, else the check does without it where it can.
std::optional<LineFault> check_value(std::string_view token, bool wanted,
                                     std::optional<double>& number) {
  if (!wanted) {
    const Result<void, LineFault> checked = check_sample_value(token);
    if (!checked) return checked.error();
    return std::nullopt;
  }
  const Result<double, LineFault> value = sample_value(token);
  if (!value) return value.error();
  number = value.value();
  return std::nullopt;
}

Failure line_failure(std::uint64_t line_number, LineFault fault) {
  return Failure{
      message::fill(message::LINE_FAULT, {std::to_string(line_number), fault_text(fault)})};
}

/// What became of one line.
struct ParsedLine {
  const char* next;  ///< the start of the following line, or the end of the text
  std::optional<LineFault> fault;
};

/// Decides the line that starts at `line`, which lies before `end`. A line
/// that is not selected is touched as little as possible: its leading
/// whitespace, its name prefix (one block scan), the filter test, and the
/// search for the line feed. Where the line's first fingerprint is known
/// (`first_fingerprint`, else null) and lies past the name prefix, no
/// filter can be in the prefix: every filter holds one of the fingerprints,
/// whole, so the test is spared. A selected line is trimmed at its end, its CR LF
/// handled and its fields checked, and becomes a sample. Trimming the end
/// first is not needed for the name prefix: the trailing whitespace, a CR
/// before the line feed included, ends the prefix anyway.
ParsedLine parse_line(const char* line, const char* first_fingerprint, const char* end,
                      const NameFilters& name_filters, SampleSink& sink, bool wants_values,
                      std::size_t& count) {
  const char* const start = skip_leading_whitespace(line, end);
  if (start == end) return {end, std::nullopt};
  if (*start == '\n') return {start + 1, std::nullopt};  // blank line
  if (*start == '#') return {next_line(start, end), std::nullopt};
  const char* const name_end = find_name_end(start, end);
  if ((first_fingerprint != nullptr && first_fingerprint >= name_end) ||
      !name_filters.matches({start, static_cast<std::size_t>(name_end - start)})) {
    return {next_line(name_end, end), std::nullopt};
  }
  const char* const line_end = find_line_feed(name_end, end);
  const char* const next = line_end != end ? line_end + 1 : end;
  Sample sample;
  if (const std::optional<LineFault> fault = check_sample_line(
          trim_end(start, line_end), static_cast<std::size_t>(name_end - start), sample)) {
    return {next, fault};
  }
  if (const std::optional<LineFault> fault =
          check_value(sample.raw_value, wants_values, sample.value)) {
    return {next, fault};
  }
  sink.accept(sample);
  ++count;
  return {next, std::nullopt};
}

}  // namespace

// Which lines the scan hands over is the visit plan's to say
// (selection/visit_plan.h); the parser decides each line it is handed.
SnapshotParser::SnapshotParser(std::span<const std::string> filters, SampleSink& sink,
                               std::size_t small_input)
    : filters_(filters),
      sink_(sink),
      small_input_(small_input),
      wants_values_(sink.wants_values()) {}

SnapshotParser::~SnapshotParser() = default;

const char* SnapshotParser::visit(void* context, const char* line, const char* candidate,
                                  std::uint64_t line_index) noexcept {
  auto& self = *static_cast<SnapshotParser*>(context);
  ++self.visits_;
  const std::uint64_t line_number = self.lines_before_ + line_index + 1;
  try {
    // Visiting every line, the candidate is the line feed: it tells nothing.
    const bool fingerprinted = self.plan_->visited() == VisitPlan::Visited::fingerprinted;
    const ParsedLine parsed =
        parse_line(line, fingerprinted ? candidate : nullptr, self.piece_end_, *self.name_filters_,
                   self.sink_, self.wants_values_, self.count_);
    if (!parsed.fault) return parsed.next;
    self.stop_ = Stop{line_number, parsed.fault};
  } catch (const std::bad_alloc&) {
    // The report could not grow: the run ends as at a fault of this line.
    self.stop_ = Stop{line_number, std::nullopt};
  }
  return nullptr;
}

void SnapshotParser::consume(std::string_view piece, bool last) {
  if (!plan_) {
    name_filters_ = std::make_unique<NameFilters>(filters_);
    plan_ = std::make_unique<VisitPlan>(filters_, small_input_);
  }
  plan_->prepare(piece, last);
  piece_end_ = piece.data() + piece.size();
  visits_ = 0;
  const std::size_t count_before = count_;
  const VisitPlan::Visited visited = plan_->visited();
  const scan::LineVisitor visitor{
      visit, this, visited == VisitPlan::Visited::every_line ? nullptr : &plan_->fingerprints()};
  const bool visiting = !stop_ && visited != VisitPlan::Visited::no_line;
  const scan::LineScan scan = scan::scan_lines(piece, visiting ? &visitor : nullptr);
  valid_utf8_ = valid_utf8_ && scan.valid_utf8;
  // Visiting every line, the scan hands over those that end in a line
  // feed; the last line of the input may not.
  if (last && visited == VisitPlan::Visited::every_line && !stop_ && scan.resume != piece_end_) {
    (void)visit(this, scan.resume, piece_end_, scan.line_feeds);
  }
  lines_before_ += scan.line_feeds;
  plan_->review(piece, visits_, count_ - count_before);
}

int SnapshotParser::fingerprint_choices() const noexcept {
  return plan_ ? plan_->choices() : 0;
}

Result<std::size_t> SnapshotParser::finish() const {
  if (!stop_) return count_;
  if (!stop_->fault) return Failure{std::string(message::OUT_OF_MEMORY)};
  return line_failure(stop_->line_number, *stop_->fault);
}

Result<std::size_t> parse_snapshot(std::string_view text, std::span<const std::string> filters,
                                   SampleSink& sink, std::size_t small_input) {
  SnapshotParser parser(filters, sink, small_input);
  parser.consume(text, true);
  return parser.finish();
}

Result<std::vector<Sample>> parse_snapshot(std::string_view text,
                                           std::span<const std::string> filters,
                                           std::size_t small_input) {
  class Collector final : public SampleSink {
   public:
    void accept(const Sample& sample) override { samples.push_back(sample); }
    std::vector<Sample> samples;
  };
  Collector collector;
  Result<std::size_t> parsed = parse_snapshot(text, filters, collector, small_input);
  if (!parsed) return std::move(parsed.error());
  return std::move(collector.samples);
}

}  // namespace gaugelens
