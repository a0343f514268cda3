// Prints the name of the scan kernel this processor is given, then those it
// could run: a test-only tool, so that a run under an emulated processor
// can say which kernel its outputs came from without the program growing
// an option for it.
#include <iostream>

#include "scan/kernel.h"

int main() {
  using gaugelens::scan::kernel_name;
  std::cout << kernel_name(gaugelens::scan::chosen_kernel()) << " (of";
  for (const gaugelens::scan::Kernel kernel : gaugelens::scan::available_kernels())
    std::cout << ' ' << kernel_name(kernel);
  std::cout << ")\n";
  return 0;
}
