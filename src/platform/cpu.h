#pragma once

// Which instruction set extensions this processor runs, with the system
// saving their registers: on x86-64 with glibc as the C library found them
// at start (cpu_x86_glibc.cc); none elsewhere (cpu_none.cc).
//
// A kernel compiled for wider instructions names them once, as the target
// list its code is compiled with ("avx2,bmi,bmi2"); `CpuFeatures` reads the
// same list at compile time, so what the code may use and what the
// processor is asked for cannot part.

#include <array>
#include <cstdint>
#include <string_view>

namespace gaugelens::platform {

/// The x86-64 extensions a kernel may be compiled for.
enum class CpuFeature : std::uint8_t {
  popcnt,
  lzcnt,
  bmi,
  bmi2,
  avx2,
  avx512f,
  avx512bw,
  avx512vl,
  avx512vbmi,
};

/// The compilers' names of the extensions in a target list, in CpuFeature's
/// order.
inline constexpr std::array<std::string_view, 9> CPU_FEATURE_NAMES = {
    "popcnt", "lzcnt", "bmi", "bmi2", "avx2", "avx512f", "avx512bw", "avx512vl", "avx512vbmi"};

inline constexpr std::uint8_t CPU_FEATURE_COUNT = CPU_FEATURE_NAMES.size();

/// A set of extensions.
class CpuFeatures {
 public:
  constexpr CpuFeatures() noexcept = default;

  /// The extensions of a compiler target list such as "avx2,bmi,bmi2": a
  /// name this program does not know stops the compilation.
  static consteval CpuFeatures from_targets(std::string_view targets) {
    CpuFeatures features;
    while (!targets.empty()) {
      const std::size_t comma = targets.find(',');
      features.add(known(targets.substr(0, comma)));
      targets.remove_prefix(comma == std::string_view::npos ? targets.size() : comma + 1);
    }
    return features;
  }

  [[nodiscard]] constexpr bool has(CpuFeature feature) const noexcept {
    return (bits_ & bit(feature)) != 0;
  }

  [[nodiscard]] constexpr bool empty() const noexcept { return bits_ == 0; }

  constexpr void add(CpuFeature feature) noexcept { bits_ |= bit(feature); }

 private:
  static constexpr std::uint32_t bit(CpuFeature feature) noexcept {
    return std::uint32_t{1} << static_cast<unsigned>(feature);
  }

  static consteval CpuFeature known(std::string_view name) {
    for (std::uint8_t i = 0; i < CPU_FEATURE_COUNT; ++i) {
      if (CPU_FEATURE_NAMES[i] == name) return static_cast<CpuFeature>(i);
    }
    unknown_target_name();
    return CpuFeature::popcnt;
  }

  /// Never defined: a call from the compile-time reading above, for a
  /// target name missing from CpuFeature, makes it no constant expression.
  static void unknown_target_name() noexcept;

  std::uint32_t bits_ = 0;
};

/// Whether this processor runs every one of `features`.
[[nodiscard]] bool cpu_runs(CpuFeatures features) noexcept;

}  // namespace gaugelens::platform
