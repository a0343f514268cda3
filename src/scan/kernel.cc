/*
 * Decides which set of byte kernels the process runs. The tables that can run are gathered once
 * into a list, and an atomic pointer holds the current choice. A lookup that finds the pointer
 * null fills it with the list's last entry; forcing a kernel overwrites it for later lookups.
 */
#include "scan/kernel.h"

#include <algorithm>
#include <array>
#include <atomic>

#include "scan/targets.h"

namespace gaugelens::scan {
namespace {

struct Available {
  std::array<const KernelTable*, 5> tables{};
  std::array<Kernel, 5> kernels{};
  std::size_t count = 0;

  void add(const KernelTable* table) noexcept {
    // Skipping null leaves no gaps, so the first `count` slots of both arrays match index by
    // index.
    if (table == nullptr) return;
    tables[count] = table;
    kernels[count] = table->kernel;
    ++count;
  }
};

/// What this build and this processor can run, slowest first.
const Available& available() noexcept {
  static const Available list = [] {
    Available found;
    // The order sets the default: with portable, sse2 and avx2 present, `count` is 3 and
    // `tables[2]`, avx2, is chosen.
    found.add(kernels_for_portable());
    found.add(kernels_for_sse2());
    found.add(kernels_for_neon());
    found.add(kernels_for_avx2());
    found.add(kernels_for_avx512());
    return found;
  }();
  return list;
}

std::atomic<const KernelTable*> chosen{nullptr};

}  // namespace

std::string_view kernel_name(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::portable:
      return "portable";
    case Kernel::sse2:
      return "sse2";
    case Kernel::avx2:
      return "avx2";
    case Kernel::avx512:
      return "avx512";
    case Kernel::neon:
      return "neon";
  }
  return "unknown";
}

std::span<const Kernel> available_kernels() noexcept {
  const Available& list = available();
  return {list.kernels.data(), list.count};
}

const KernelTable& chosen_kernels() noexcept {
  const KernelTable* table = chosen.load(std::memory_order_relaxed);
  if (table == nullptr) {
    const Available& list = available();
    table = list.tables[list.count - 1];
    chosen.store(table, std::memory_order_relaxed);
  }
  return *table;
}

Kernel chosen_kernel() noexcept {
  return chosen_kernels().kernel;
}

void use_kernel(Kernel kernel) noexcept {
  const Available& list = available();
  // Stops at `count`: unused slots hold zero, which equals `Kernel::portable`, beside a null
  // table.
  const auto* const end = list.kernels.begin() + static_cast<std::ptrdiff_t>(list.count);
  const auto* const found = std::find(list.kernels.begin(), end, kernel);
  if (found != end) {
    chosen.store(list.tables[static_cast<std::size_t>(found - list.kernels.begin())],
                 std::memory_order_relaxed);
  }
}

}  // namespace gaugelens::scan
