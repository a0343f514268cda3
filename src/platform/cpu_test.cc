#include "platform/cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace gaugelens::platform {
namespace {

CpuFeatures set_of(std::initializer_list<CpuFeature> features) {
  CpuFeatures set;
  for (const CpuFeature feature : features)
    set.add(feature);
  return set;
}

bool same(CpuFeatures a, CpuFeatures b) {
  for (std::uint8_t i = 0; i < CPU_FEATURE_COUNT; ++i) {
    const auto feature = static_cast<CpuFeature>(i);
    if (a.has(feature) != b.has(feature)) return false;
  }
  return true;
}

// A target list is read whole, whatever its order: a name dropped or misread
// would let a kernel run on a processor that lacks what it is compiled for.
TEST(CpuFeatures, ReadEveryNameOfATargetList) {
  static_assert(CpuFeatures::from_targets("").empty());
  static_assert(CpuFeatures::from_targets("bmi2").has(CpuFeature::bmi2));
  static_assert(!CpuFeatures::from_targets("bmi2").has(CpuFeature::bmi));
  EXPECT_TRUE(same(CpuFeatures::from_targets("avx2,bmi,bmi2,popcnt,lzcnt"),
                   set_of({CpuFeature::avx2, CpuFeature::bmi, CpuFeature::bmi2, CpuFeature::popcnt,
                           CpuFeature::lzcnt})));
  EXPECT_TRUE(same(CpuFeatures::from_targets("lzcnt,avx512vbmi,avx512f"),
                   set_of({CpuFeature::lzcnt, CpuFeature::avx512vbmi, CpuFeature::avx512f})));
  static_assert([]() consteval {
    for (std::uint8_t i = 0; i < CPU_FEATURE_COUNT; ++i) {
      const CpuFeatures one = CpuFeatures::from_targets(CPU_FEATURE_NAMES[i]);
      for (std::uint8_t j = 0; j < CPU_FEATURE_COUNT; ++j) {
        if (one.has(static_cast<CpuFeature>(j)) != (i == j)) return false;
      }
    }
    return true;
  }());
}

// A processor runs no less than a set's parts, and nothing is needed for
// the empty set.
TEST(CpuFeatures, ASetRunsOnlyWhereEachOfItsPartsRuns) {
  EXPECT_TRUE(cpu_runs(CpuFeatures{}));
  CpuFeatures all;
  bool each = true;
  for (std::uint8_t i = 0; i < CPU_FEATURE_COUNT; ++i) {
    const auto feature = static_cast<CpuFeature>(i);
    all.add(feature);
    each = each && cpu_runs(set_of({feature}));
  }
  EXPECT_EQ(cpu_runs(all), each);
}

}  // namespace
}  // namespace gaugelens::platform
