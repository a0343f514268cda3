#include "scan/lines.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/features.h"
#include "scan/kernel.h"
#include "scan/targets.h"

#if GAUGELENS_HAVE_GLIBC_CPU_FEATURES
#include <cpuid.h>
#endif

namespace gaugelens::scan {
namespace {

/// Runs `check()` once with each kernel this machine runs, each named in the
/// failure messages, and leaves the fastest one chosen.
template <class Check>
void for_each_kernel(Check check) {
  for (const Kernel kernel : available_kernels()) {
    SCOPED_TRACE(kernel_name(kernel));
    use_kernel(kernel);
    check(kernel);
  }
  use_kernel(available_kernels().back());
}

/// One visit, its places counted from the text's start.
struct Visit {
  std::size_t line = 0;
  std::size_t candidate = 0;  // the line's first fingerprint, or its line feed
  std::uint64_t index = 0;

  friend bool operator==(const Visit&, const Visit&) = default;
};

/// Everything a scan tells, in one comparable value.
struct Outcome {
  std::uint64_t line_feeds = 0;
  bool valid_utf8 = false;
  std::ptrdiff_t resume = -1;  // from the text's start; -1 when the visitor stopped
  std::vector<Visit> visits;

  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << "{feeds " << outcome.line_feeds << ", valid " << outcome.valid_utf8 << ", resume "
      << outcome.resume << ", visits";
  for (const Visit& visit : outcome.visits)
    out << ' ' << visit.line << '@' << visit.candidate << '#' << visit.index;
  return out << '}';
}

/// A visitor like the parser's: it records the line and goes on after its
/// line feed, until it has seen `stop_after` lines.
struct Recorder {
  std::string_view text;
  std::size_t stop_after = SIZE_MAX;
  std::vector<Visit> visits;

  static const char* visit(void* context, const char* line, const char* candidate,
                           std::uint64_t index) noexcept {
    auto& self = *static_cast<Recorder*>(context);
    const std::size_t start = static_cast<std::size_t>(line - self.text.data());
    self.visits.push_back({start, static_cast<std::size_t>(candidate - self.text.data()), index});
    if (self.visits.size() == self.stop_after) return nullptr;
    const std::size_t feed = self.text.find('\n', start);
    return feed == std::string_view::npos ? self.text.data() + self.text.size()
                                          : self.text.data() + feed + 1;
  }
};

Outcome scan(std::string_view text, const Fingerprints* fingerprints,
             std::size_t stop_after = SIZE_MAX) {
  Recorder recorder{text, stop_after, {}};
  const LineVisitor visitor{Recorder::visit, &recorder, fingerprints};
  const LineScan result = scan_lines(text, &visitor);
  Outcome outcome;
  outcome.line_feeds = result.line_feeds;
  outcome.valid_utf8 = result.valid_utf8;
  outcome.resume = result.stopped ? -1 : result.resume - text.data();
  outcome.visits = std::move(recorder.visits);
  return outcome;
}

/// The answer by definition, from a plain walk over the lines.
Outcome expected_scan(std::string_view text, const Fingerprints* fingerprints, bool valid_utf8,
                      std::size_t stop_after = SIZE_MAX) {
  Outcome outcome;
  outcome.valid_utf8 = valid_utf8;
  std::size_t start = 0;
  std::uint64_t index = 0;
  bool stopped = false;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t end = feed == std::string_view::npos ? text.size() : feed + 1;
    const std::string_view line = text.substr(start, end - start);
    // The candidate: the line feed, or the first place a fingerprint starts.
    std::size_t candidate = std::string_view::npos;
    if (fingerprints == nullptr) {
      candidate = feed;
    } else {
      for (std::size_t i = 0; i + 1 < line.size() && candidate == std::string_view::npos; ++i) {
        for (std::size_t k = 0; k < fingerprints->size(); ++k) {
          if (static_cast<unsigned char>(line[i]) == fingerprints->first(k) &&
              static_cast<unsigned char>(line[i + 1]) == fingerprints->second(k)) {
            candidate = start + i;
          }
        }
      }
    }
    if (candidate != std::string_view::npos && !stopped) {
      outcome.visits.push_back({start, candidate, index});
      stopped = outcome.visits.size() == stop_after;
      if (!stopped) outcome.resume = static_cast<std::ptrdiff_t>(end);
    }
    index += feed != std::string_view::npos ? 1 : 0;
    start = end;
  }
  outcome.line_feeds = index;
  if (stopped) {
    outcome.resume = -1;
  } else if (outcome.visits.empty()) {
    outcome.resume = 0;
  }
  return outcome;
}

/// The plain definition of well-formed UTF-8, a code point at a time.
bool expected_valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC0 && lead < 0xE0) {
      length = 2;
      cp = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead < 0xF0) {
      length = 3;
      cp = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead < 0xF8) {
      length = 4;
      cp = lead & 0x07U;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xC0U) != 0x80U) return false;
      cp = cp << 6 | (byte & 0x3FU);
    }
    const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

Fingerprints make_fingerprints(
    std::initializer_list<std::pair<unsigned char, unsigned char>> pairs) {
  Fingerprints fingerprints;
  for (const auto& [first, second] : pairs)
    EXPECT_TRUE(fingerprints.add(first, second));
  return fingerprints;
}

// Texts made of pieces that matter to the scan: line feeds, fingerprint
// bytes (a pair of equal bytes, pairs sharing a byte, bytes above 0x80 where
// a signed compare would go wrong), pairs made of the halves of others' bytes
// ("kf", "jv", "zv" and "{f" beside "kv" and "zf": where pairs are looked up
// by the high and low half of each byte, a mixed-up half finds them), and
// UTF-8 pieces both well-formed and not, so that lines, candidates and
// sequences fall across block edges.
const std::vector<std::string> PIECES = {"\n",
                                         "\n",
                                         "a",
                                         "kv",
                                         "v_",
                                         "_c",
                                         "ca",
                                         "xx",
                                         "\xC3\xA9",
                                         "\xE2\x80\xA8",
                                         "\xF0\x9F\x98\x80",
                                         "\xC3",
                                         "\x80",
                                         "\xED\xA0\x80",
                                         "\xE0\x80\xAF",
                                         "\xF4\x90\x80\x80",
                                         "\xC1\xBF",
                                         "\xFF",
                                         "\xE6\x97",
                                         "zf",
                                         "kf",
                                         "jv",
                                         "zv",
                                         "{f",
                                         "\xE6\x80",
                                         "abcdefgh",
                                         "        ",
                                         "\r\n"};

std::string random_text(std::mt19937& random, std::size_t pieces, bool well_formed) {
  std::uniform_int_distribution<std::size_t> pick(0, PIECES.size() - 1);
  std::string text;
  while (pieces-- != 0) {
    const std::string& piece = PIECES[pick(random)];
    text.append(well_formed && !expected_valid(piece) ? std::string_view("y") : piece);
  }
  return text;
}

#if GAUGELENS_HAVE_GLIBC_CPU_FEATURES
/// Whether the processor runs the AVX2 and the AVX-512 kernels, asked of it
/// here rather than read from what the C library found: which extensions
/// and which registers the system saves, bit by bit.
struct WiderKernels {
  bool avx2 = false;
  bool avx512 = false;
};

WiderKernels ask_the_processor() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  const auto bit = [](unsigned word, int n) { return (word >> n & 1U) != 0; };
  __get_cpuid(1, &a, &b, &c, &d);
  const bool popcnt = bit(c, 23);
  std::uint64_t saved = 0;  // the register states the system saves, XCR0
  if (bit(c, 27)) {
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    saved = std::uint64_t{high} << 32 | low;
  }
  unsigned ext_c = 0;
  __get_cpuid(0x80000001, &a, &b, &ext_c, &d);
  const bool lzcnt = bit(ext_c, 5);
  b = c = 0;
  __get_cpuid_count(7, 0, &a, &b, &c, &d);
  WiderKernels wider;
  wider.avx2 = (saved & 0x6) == 0x6 && bit(b, 5) && bit(b, 3) && bit(b, 8) && popcnt && lzcnt;
  wider.avx512 =
      wider.avx2 && (saved & 0xE0) == 0xE0 && bit(b, 16) && bit(b, 30) && bit(b, 31) && bit(c, 1);
  return wider;
}
#endif

// The kernels on offer are the baseline's and those of the wider sets
// whose every extension this processor runs, as it says itself, in the
// order of their width: a kernel offered on a processor that lacks one of
// its extensions faults, or (without LZCNT) counts wrong. The emulated
// processors of tools/cpu_models.sh hold this against each model.
TEST(ScanLines, TheKernelsOnOfferAreThoseTheProcessorRuns) {
  std::vector<Kernel> expected = {Kernel::portable};
  if (GAUGELENS_HAVE_SSE2) expected.push_back(Kernel::sse2);
  if (GAUGELENS_HAVE_NEON) expected.push_back(Kernel::neon);
#if GAUGELENS_HAVE_GLIBC_CPU_FEATURES
  const WiderKernels wider = ask_the_processor();
  if (wider.avx2) expected.push_back(Kernel::avx2);
  if (wider.avx512) expected.push_back(Kernel::avx512);
#endif
  const auto names = [](auto kernels) {
    std::vector<std::string_view> named;
    for (const Kernel kernel : kernels)
      named.push_back(kernel_name(kernel));
    return named;
  };
  EXPECT_EQ(names(available_kernels()), names(expected));

  // A kernel the build or the processor lacks is not taken.
  const Kernel before = chosen_kernel();
  for (const Kernel kernel :
       {Kernel::portable, Kernel::sse2, Kernel::avx2, Kernel::avx512, Kernel::neon}) {
    use_kernel(kernel);
    const bool offered = std::find(expected.begin(), expected.end(), kernel) != expected.end();
    EXPECT_EQ(kernel_name(chosen_kernel()), kernel_name(offered ? kernel : Kernel::portable));
    use_kernel(Kernel::portable);
  }
  use_kernel(before);
}

// Random texts from a few bytes to a few blocks, each in a buffer of exactly
// its size at every offset of a 64-byte block (the sanitizer build catches a
// read past either end), scanned by every kernel: the same visits, counts and
// verdict as the plain definitions, for a fingerprint set of each size, for
// every line, and for a visitor that stops early.
TEST(ScanLines, EveryKernelAgreesWithTheDefinitions) {
  const std::vector<Fingerprints> sets = {
      make_fingerprints({{'v', '_'}}),
      make_fingerprints({{'v', '_'}, {'c', 'a'}}),
      make_fingerprints({{'x', 'x'}, {0xC3, 0xA9}, {'k', 'v'}}),
      make_fingerprints({{'k', 'v'}, {'k', '_'}, {'_', 'c'}, {0xE2, 0x80}}),
      make_fingerprints({{'v', '_'}, {'c', 'a'}, {'x', 'x'}, {0xC3, 0xA9}, {'z', 'f'}}),
      make_fingerprints(
          {{'k', 'v'}, {'k', '_'}, {'_', 'c'}, {0xE2, 0x80}, {'z', 'f'}, {'a', 'a'}, {'a', '\n'}}),
      make_fingerprints({{'k', 'v'},
                         {'z', 'f'},
                         {0xC3, 0xA9},
                         {0xE6, 0x97},
                         {'_', 'c'},
                         {'x', 'x'},
                         {'v', '_'},
                         {0xF4, 0x90}}),
  };
  std::mt19937 random(20261214);
  std::uniform_int_distribution<std::size_t> length(0, 90);
  for (int round = 0; round < 600; ++round) {
    const std::string text = random_text(random, length(random), round % 2 == 0);
    const bool valid = expected_valid(text);
    for (std::size_t shift = 0; shift < 64;
         shift += (round % 8 == 0 ? std::size_t{1} : std::size_t{13})) {
      std::vector<char> buffer(shift + text.size());
      if (!text.empty()) std::memcpy(buffer.data() + shift, text.data(), text.size());
      const std::string_view placed(buffer.data() + shift, text.size());
      for_each_kernel([&](Kernel) {
        ASSERT_EQ(scan(placed, nullptr), expected_scan(text, nullptr, valid)) << text.size();
        ASSERT_EQ(scan(placed, nullptr, 2), expected_scan(text, nullptr, valid, 2));
        for (const Fingerprints& set : sets) {
          ASSERT_EQ(scan(placed, &set), expected_scan(text, &set, valid)) << text.size();
          ASSERT_EQ(scan(placed, &set, 1), expected_scan(text, &set, valid, 1));
        }
        ASSERT_EQ(scan_lines(placed, nullptr).valid_utf8, valid);
      });
    }
  }
}

// Every sequence of one to three bytes whose lead is not ASCII, and the
// four-byte ones around each boundary of the well-formed ranges, at each
// place of a block edge and at the very end (where a cut sequence is
// ill-formed), judged like the plain definition by every kernel.
TEST(ScanLines, EveryKernelJudgesEverySequenceLikeTheDefinition) {
  std::vector<std::string> sequences;
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    const auto byte = [](unsigned value) { return static_cast<char>(value); };
    sequences.push_back({byte(lead)});
    for (unsigned second = 0; second <= 0xFF; ++second) {
      sequences.push_back({byte(lead), byte(second)});
      if (lead < 0xE0 || second < 0x80 || second > 0xBF) continue;
      for (const unsigned third : {0x00U, 0x7FU, 0x80U, 0xBFU, 0xC0U}) {
        sequences.push_back({byte(lead), byte(second), byte(third)});
        if (lead < 0xF0) continue;
        for (const unsigned fourth : {0x7FU, 0x80U, 0xBFU, 0xC0U})
          sequences.push_back({byte(lead), byte(second), byte(third), byte(fourth)});
      }
    }
  }
  for_each_kernel([&](Kernel) {
    for (const std::string& sequence : sequences) {
      const bool valid = expected_valid(sequence);
      for (const std::size_t at :
           {std::size_t{0}, std::size_t{61}, std::size_t{63}, std::size_t{64}, std::size_t{126}}) {
        std::string text(at, 'a');
        text += sequence;
        ASSERT_EQ(is_valid_utf8(text), valid) << at;
        text += "z\n";
        text.append(70, 'b');
        ASSERT_EQ(is_valid_utf8(text), valid) << at;
      }
    }
  });
}

// Long stretches of text mostly outside ASCII between stretches of ASCII,
// so that a scan goes from checking the blocks that need it to checking
// every block and back, with one ill-formed byte at places around those
// changes: every kernel still agrees with the definitions.
TEST(ScanLines, EveryKernelAgreesWhereTheShareOfTextOutsideAsciiChanges) {
  std::string dense;
  while (dense.size() < 20000)
    dense += "r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5 kv \xF0\x9F\x98\x80\n";
  std::string plain;
  while (plain.size() < 20000)
    plain += "kv_cache_usage{model=\"m\"} 0.5\n";
  const std::string text = plain + dense + plain + dense + plain;
  const Fingerprints set = make_fingerprints({{'k', 'v'}, {0xE6, 0x97}});
  const std::size_t second_plain = plain.size() + dense.size();
  std::vector<std::size_t> places = {0, text.size()};
  for (const std::size_t edge :
       {plain.size(), second_plain, second_plain + plain.size(), text.size() - plain.size()}) {
    for (const std::size_t offset : {0U, 1U, 63U, 64U, 65U, 200U, 8200U, 16400U})
      places.insert(places.end(), {edge + offset, edge - offset});
  }
  for_each_kernel([&](Kernel) {
    ASSERT_EQ(scan(text, &set), expected_scan(text, &set, true));
    ASSERT_EQ(scan(text, nullptr), expected_scan(text, nullptr, true));
    for (const std::size_t at : places) {
      for (const std::string_view bad : {"\x80", "\xC3", "\xF0\x9F\x98"}) {
        std::string broken = text;
        broken.insert(at, bad);
        const bool valid = expected_valid(broken);
        ASSERT_FALSE(valid) << at;
        ASSERT_EQ(scan(broken, &set), expected_scan(broken, &set, valid)) << at;
        ASSERT_EQ(scan_lines(broken, nullptr).valid_utf8, valid) << at;
      }
    }
  });
}

// A text that ends at the last byte before an inaccessible page, and one
// that starts right after one: a kernel reading a byte outside its text ends
// the test with a fault, in any build.
TEST(ScanLines, ReadsNothingOutsideItsText) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* const map =
      mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* const first_guard = static_cast<char*>(map);
  char* const body = first_guard + page;
  char* const last_guard = body + page;
  for (std::size_t i = 0; i < page; ++i)
    body[i] = i % 40 == 39 ? '\n' : "kv_\xC3\xA9"[i % 5];
  ASSERT_EQ(mprotect(first_guard, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(last_guard, page, PROT_NONE), 0);
  const Fingerprints few = make_fingerprints({{'v', '_'}, {0xA9, 'k'}});
  const Fingerprints many = make_fingerprints(
      {{'v', '_'}, {0xA9, 'k'}, {'k', 'v'}, {'_', 0xC3}, {0xC3, 0xA9}, {0xA9, '\n'}});
  for_each_kernel([&](Kernel) {
    for (std::size_t size = 0; size <= 200; ++size) {
      const std::string_view tail(last_guard - size, size);
      const std::string_view head(body, size);
      for (const Fingerprints* set : {&few, &many}) {
        EXPECT_EQ(scan(tail, set), expected_scan(tail, set, expected_valid(tail)));
        EXPECT_EQ(scan(head, set), expected_scan(head, set, expected_valid(head)));
      }
      EXPECT_EQ(scan(head, nullptr), expected_scan(head, nullptr, expected_valid(head)));
    }
  });
  munmap(map, 3 * page);
}

TEST(ValidUtf8Prefix, StopsBeforeTheFirstSequenceThatIsNotWhole) {
  struct Case {
    std::string bytes;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"ab\xC3\xA9", 4},
      {"ab\xC3", 2},               // cut short
      {"ab\xF0\x9F\x98", 2},       // cut short
      {"ab\xFF", 2},               // ill-formed
      {"ab\xC3\x28 and more", 2},  // ill-formed, four or more bytes before the end
      {std::string(100, 'x') + "\xE4\xB8\xAD" + std::string(100, 'y') + "\xED\xA0\x80", 203},
  };
  for (const Case& c : cases) {
    const auto* const bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(valid_utf8_prefix(bytes, bytes + c.bytes.size()), c.prefix)
        << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace gaugelens::scan
