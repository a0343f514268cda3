// Throughput of the stages of a run on the standard snapshots: reading the
// file, parsing and selecting, and rendering either report. The whole process
// is measured side by side with grep by bench/compare.sh; these numbers show
// which stage a change moved.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "exposition/sample_parser.h"
#include "input/snapshot_reader.h"
#include "report/json_report.h"
#include "report/table_report.h"
#include "scan/kernel.h"
#include "scan/lines.h"
#include "selection/name_filters.h"

namespace gaugelens {
namespace {

std::string snapshot_path(const char* name) {
  return std::string(GAUGELENS_BENCH_SNAPSHOT_DIR) + "/snap-" + name + ".prom";
}

/// Takes the pieces the reader hands over: all of them, or only their count.
class Collector final : public SnapshotConsumer {
 public:
  explicit Collector(bool keep) : keep_(keep) {}
  void consume(std::string_view piece, bool /*last*/) override {
    bytes += piece.size();
    if (keep_) text.append(piece);
  }
  [[nodiscard]] bool valid_utf8() const override { return true; }

  std::string text;
  std::size_t bytes = 0;

 private:
  bool keep_;
};

/// The standard snapshot `name` (1m or 16m), read once per process.
const std::string& snapshot(const char* name) {
  static std::string texts[2];
  std::string& text = texts[std::string_view(name) == "1m" ? 0 : 1];
  if (text.empty()) {
    Collector collector(true);
    const Result<void> result = read_snapshot(snapshot_path(name), collector);
    if (!result) {
      std::fprintf(stderr, "gaugelens_bench: %s: %s\n", snapshot_path(name).c_str(),
                   result.error().message.c_str());
      std::exit(1);
    }
    text = std::move(collector.text);
  }
  return text;
}

const std::vector<std::string>& default_filters() {
  static const std::vector<std::string> filters = active_name_filters({});
  return filters;
}

std::vector<Sample> samples_of(const char* name) {
  return parse_snapshot(snapshot(name), default_filters()).value();
}

/// read_snapshot on the file, through its buffer, the pieces passed over.
void read_file(benchmark::State& state, const char* name) {
  const std::string path = snapshot_path(name);
  const std::size_t size = snapshot(name).size();
  for (auto _ : state) {
    Collector collector(false);
    Result<void> result = read_snapshot(path, collector);
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

/// The one pass of every kernel over the snapshot, every line visited.
void scan_kernel(benchmark::State& state, const char* name, scan::Kernel kernel) {
  const std::string& text = snapshot(name);
  const auto available = scan::available_kernels();
  if (std::find(available.begin(), available.end(), kernel) == available.end()) {
    state.SkipWithError("not available on this processor");
    return;
  }
  scan::use_kernel(kernel);
  for (auto _ : state) {
    scan::LineScan scanned = scan::scan_lines(text, nullptr);
    benchmark::DoNotOptimize(scanned);
  }
  scan::use_kernel(available.back());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

/// The pass of a kernel looking for as many fingerprints as the argument,
/// none of which occurs in the snapshot: what the pairs cost a block. On
/// the 1 MiB snapshot, which the caches hold, so that the compares rather
/// than the memory set the pace.
void scan_pairs(benchmark::State& state, scan::Kernel kernel) {
  const std::string& text = snapshot("1m");
  const auto available = scan::available_kernels();
  if (std::find(available.begin(), available.end(), kernel) == available.end()) {
    state.SkipWithError("not available on this processor");
    return;
  }
  scan::Fingerprints pairs;
  for (std::int64_t i = 0; i < state.range(0); ++i)
    (void)pairs.add(1, static_cast<unsigned char>(2 + i));
  const scan::VisitFunction never = [](void*, const char*, const char*, std::uint64_t) noexcept {
    return static_cast<const char*>(nullptr);
  };
  const scan::LineVisitor visitor{never, nullptr, &pairs};
  scan::use_kernel(kernel);
  for (auto _ : state) {
    scan::LineScan scanned = scan::scan_lines(text, &visitor);
    benchmark::DoNotOptimize(scanned);
  }
  scan::use_kernel(available.back());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

/// parse_snapshot with the default filters; bytes are snapshot bytes.
void parse(benchmark::State& state, const char* name) {
  const std::string& text = snapshot(name);
  for (auto _ : state) {
    Result<std::vector<Sample>> parsed = parse_snapshot(text, default_filters());
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

/// A report renderer on the samples of the snapshot; bytes are report bytes.
template <std::string (*render)(std::span<const Sample>)>
void render_report(benchmark::State& state, const char* name) {
  const std::vector<Sample> samples = samples_of(name);
  std::size_t size = 0;
  for (auto _ : state) {
    std::string report = render(samples);
    size = report.size();
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}

void table(benchmark::State& state, const char* name) {
  render_report<render_table>(state, name);
}

void json(benchmark::State& state, const char* name) {
  render_report<render_json_report>(state, name);
}

BENCHMARK_CAPTURE(scan_kernel, portable_16MiB, "16m", scan::Kernel::portable)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_kernel, sse2_16MiB, "16m", scan::Kernel::sse2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_kernel, avx2_16MiB, "16m", scan::Kernel::avx2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_kernel, avx512_16MiB, "16m", scan::Kernel::avx512)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(scan_kernel, neon_16MiB, "16m", scan::Kernel::neon)
    ->Unit(benchmark::kMillisecond);
// scan_pairs/KERNEL/PAIRS, for each vector kernel and each size of a set.
const bool SCAN_PAIRS = [] {
  for (const scan::Kernel kernel :
       {scan::Kernel::sse2, scan::Kernel::avx2, scan::Kernel::avx512, scan::Kernel::neon}) {
    const std::string name = "scan_pairs/" + std::string(scan::kernel_name(kernel));
    benchmark::RegisterBenchmark(name.c_str(), scan_pairs, kernel)
        ->DenseRange(1, scan::Fingerprints::MAX_PAIRS)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();
BENCHMARK_CAPTURE(read_file, 1MiB, "1m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_file, 16MiB, "16m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, 1MiB, "1m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(parse, 16MiB, "16m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(table, 1MiB, "1m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(table, 16MiB, "16m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(json, 1MiB, "1m")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(json, 16MiB, "16m")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gaugelens

BENCHMARK_MAIN();
