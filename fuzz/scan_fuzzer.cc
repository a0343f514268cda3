// The whole-snapshot scan, kernel against kernel: the same snapshot and
// filters parsed with every scan kernel this processor offers, from buffers
// at chosen shifts (which move every substring relative to the kernels'
// block edges), must give exactly the samples, or the fault, and the
// encoding verdict of the portable kernel. Snapshots that are not UTF-8 are
// parsed too: the scan parses before it knows, and must stay sound.
//
// Input layout as for whole_run: the snapshot, then optionally 0xFF and
// --match operands separated by 0xFF.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "exposition/sample_parser.h"
#include "fuzz_check.h"
#include "run_input.h"
#include "scan/kernel.h"
#include "scan/lines.h"
#include "selection/name_filters.h"

namespace gaugelens::fuzz {
namespace {

constexpr std::size_t ALIGNMENT = 64;

/// What a parse gives, as one comparable text: the samples' fields, or the
/// fault message. The fingerprints are chosen however small the text, so
/// that the kernels' pair search is what is compared.
std::string parse_outcome(std::string_view text, const std::vector<std::string>& filters) {
  const Result<std::vector<Sample>> parsed = parse_snapshot(text, filters, 0);
  std::string outcome = scan::is_valid_utf8(text) ? "valid\n" : "invalid\n";
  if (!parsed) return outcome + "fault: " + parsed.error().message;
  for (const Sample& sample : parsed.value()) {
    outcome.append(sample.name).append(1, '\0');
    outcome.append(sample.labels).append(1, '\0');
    outcome.append(sample.raw_value).append(1, '\n');
  }
  return outcome;
}

}  // namespace
}  // namespace gaugelens::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gaugelens;
  using namespace gaugelens::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto [snapshot, filters] = split_run_input(input);

  const auto kernels = scan::available_kernels();
  scan::use_kernel(kernels.front());
  const std::string expected = parse_outcome(snapshot, filters);

  // Each copy ends exactly where its allocation ends, so that a kernel
  // reading past the text is a sanitizer report, and starts a chosen number
  // of bytes into it, which moves the text against the kernels' blocks.
  Choices choices(hash_bytes(input));
  for (const scan::Kernel kernel : kernels) {
    scan::use_kernel(kernel);
    for (int round = 0; round < 3; ++round) {
      const auto shift = static_cast<std::size_t>(choices.below(ALIGNMENT));
      std::vector<char> buffer(shift + snapshot.size());
      char* const text = buffer.data() + shift;
      if (!snapshot.empty()) std::memcpy(text, snapshot.data(), snapshot.size());
      const std::string got = parse_outcome({text, snapshot.size()}, filters);
      FUZZ_CHECK(got == expected, std::string(scan::kernel_name(kernel)) + " shifted by " +
                                      std::to_string(shift) + ": " + got + " / " + expected);
    }
  }
  scan::use_kernel(kernels.back());
  return 0;
}
