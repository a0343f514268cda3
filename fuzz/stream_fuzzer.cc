// The whole pipeline on a stream: the reader, through a buffer of a size
// taken from the input (1 byte to 64 KiB) and reads of chosen sizes, hands
// the snapshot to the parser piece by piece, which scans, checks and renders
// as the pieces come. The outcome must be that of the whole text read by the
// slow reference: the same report byte for byte, or the same first fault
// with the same line number, or the same input fault (encoding before size,
// both before any line fault), whatever the pieces.
//
// Input layout as for whole_run: the snapshot, then optionally 0xFF and
// --match operands separated by 0xFF.
//
// Built with GAUGELENS_FUZZ_LARGE_PIECES (the target fuzz_stream_large), the
// snapshot is grown first: each of its lines repeated in place to make 64 to
// 256 KiB, read through a buffer of 16 to 64 KiB. An input of a few lines
// becomes stretches many pieces long, one where a filter's pair is rare and
// one full of it, as pages go: the parser's fingerprints are chosen on a
// first piece of such size and chosen again on a later one, which the
// inputs the fuzzers are given (8 KiB at most) never reach.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "input/snapshot_reader.h"
#include "main/run.h"
#include "reference_model.h"
#include "report/json_report.h"
#include "report/table_report.h"
#include "run_input.h"

namespace gaugelens::fuzz {
namespace {

constexpr std::string_view EMPTY_SELECTION =
    "no matching KV-cache metrics; check the input or supply --match SUBSTRING";

#ifdef GAUGELENS_FUZZ_LARGE_PIECES
constexpr bool LARGE_PIECES = true;
#else
constexpr bool LARGE_PIECES = false;
#endif
// The smallest piece the parser chooses its fingerprints again on.
constexpr std::size_t LARGE_PIECE = std::size_t{16} << 10;

/// `snapshot` with each line repeated in place, so that the whole is about
/// `size` bytes; a last line without a line feed stays without one.
std::string grown(std::string_view snapshot, std::size_t size) {
  const std::size_t copies = size / (snapshot.size() + 1) + 1;
  std::string text;
  text.reserve(copies * (snapshot.size() + 1));
  for (std::size_t at = 0; at < snapshot.size();) {
    const std::size_t feed = snapshot.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? snapshot.size() : feed + 1;
    const std::string_view line = snapshot.substr(at, end - at);
    for (std::size_t i = 0; i < copies; ++i) {
      text.append(line);
      if (feed == std::string_view::npos && i + 1 < copies) text.push_back('\n');
    }
    at = end;
  }
  return text;
}

/// The report text, or "error: " and the message, the way a run decides.
std::string streamed(std::string_view snapshot, const std::vector<std::string>& filters,
                     std::size_t limit, bool json, Choices& choices) {
  ChoppedSource source(snapshot, choices);
  const std::size_t smallest = LARGE_PIECES ? LARGE_PIECE : 1;
  const std::size_t buffer = smallest + choices.below(READ_BUFFER_BYTES - smallest + 1);
  const Result<OutputText> report = report_snapshot(
      [&](SnapshotConsumer& consumer) {
        return read_snapshot_from(source, consumer, limit, buffer);
      },
      filters, json);
  if (!report) return "error: " + report.error().message;
  return std::string(report.value().view());
}

/// The same from the whole text and the reference reading.
std::string expected(std::string_view snapshot, const std::vector<std::string>& filters,
                     std::size_t limit, bool json) {
  const std::string_view gathered = snapshot.substr(0, limit + 1);
  if (!decode_utf8(gathered)) {
    return "error: cannot read UTF-8 input: stream did not contain valid UTF-8";
  }
  if (gathered.size() > limit) return "error: snapshot exceeds the 16 MiB limit";
  const ReferenceParse reference = reference_parse(snapshot, filters);
  if (!reference.error.empty()) return "error: " + reference.error;
  if (reference.samples.empty()) return "error: " + std::string(EMPTY_SELECTION);
  std::vector<Sample> samples;
  for (const ReferenceSample& sample : reference.samples)
    samples.push_back({sample.name, sample.labels, sample.raw_value});
  return json ? render_json_report(samples) : render_table(samples);
}

}  // namespace
}  // namespace gaugelens::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gaugelens;
  using namespace gaugelens::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto [given, filters] = split_run_input(input);
  Choices choices(hash_bytes(input));
  std::string large;
  if (LARGE_PIECES) large = grown(given, (std::size_t{64} << 10) << choices.below(3));
  const std::string_view snapshot = LARGE_PIECES ? std::string_view(large) : given;
  // Now and then a cap at or just below the input's size.
  std::size_t limit = MAX_SNAPSHOT_BYTES;
  if (!snapshot.empty() && choices.below(4) == 0) limit = snapshot.size() - choices.below(2);
  const bool json = choices.below(2) == 0;
  const std::string got = streamed(snapshot, filters, limit, json, choices);
  const std::string want = expected(snapshot, filters, limit, json);
  FUZZ_CHECK(got == want, got + " / " + want);
  return 0;
}
