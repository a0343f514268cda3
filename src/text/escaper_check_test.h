#pragma once

// For the tests alone: the check the escapers' tests share, an escaper applied to a text held in
// an allocation of its exact size, so that the sanitizer build catches a
// read past its end, both into a string of its own and appended to a
// report that already holds other texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/output_text.h"

namespace gaugelens::test {

/// A copy of a text in an allocation of its exact size.
class ExactText {
 public:
  explicit ExactText(std::string_view text)
      : bytes_(std::make_unique<char[]>(text.size())), size_(text.size()) {
    std::copy(text.begin(), text.end(), bytes_.get());
  }

  [[nodiscard]] std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

/// Whether `escape(text)` and `append(report, text)`, for `text` held
/// exactly, both give `expected`.
template <class Escape, class Append>
testing::AssertionResult escapes_as(std::string_view text, std::string_view expected, Escape escape,
                                    Append append, OutputText& report) {
  const ExactText held(text);
  const std::string alone = escape(held.view());
  const std::size_t before = report.view().size();
  append(report, held.view());
  const std::string_view appended = report.view().substr(before);
  if (alone == expected && appended == expected) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "for " << testing::PrintToString(std::string(text)) << ": alone "
         << testing::PrintToString(alone) << ", appended "
         << testing::PrintToString(std::string(appended)) << ", expected "
         << testing::PrintToString(std::string(expected));
}

/// Checks the escaper on 3,000 texts of up to 150 bytes, each made of
/// `pieces` (the first of them plain) in a random order, the share of plain
/// ones itself random, from a few to nearly all: each must give what
/// `expected` makes of its pieces in their order.
template <class Expected, class Escape, class Append>
void expect_crowded_texts_escaped(std::uint32_t seed, std::span<const std::string> pieces,
                                  Expected expected, Escape escape, Append append) {
  std::mt19937 random(seed);
  OutputText report;
  for (int round = 0; round < 3000; ++round) {
    const std::size_t length = random() % 150;
    const std::size_t plain_share = random() % 100;
    std::vector<std::string_view> chosen;
    std::string text;
    while (text.size() < length) {
      chosen.push_back(random() % 100 < plain_share ? pieces[0]
                                                    : pieces[1 + random() % (pieces.size() - 1)]);
      text += chosen.back();
    }
    ASSERT_TRUE(escapes_as(text, expected(chosen), escape, append, report));
  }
}

}  // namespace gaugelens::test
