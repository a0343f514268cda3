// Runs a program with arguments read from a file, one per NUL-terminated
// string, the program first: for the benchmarks whose command lines are too
// long for a shell or for hyperfine (a hundred thousand --match options, a
// filter of 131,001 bytes). The same launcher runs each side of a ratio.
//
//   exec_args FILE
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: exec_args FILE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<char*> args;
  for (std::size_t at = 0; at < bytes.size();) {
    args.push_back(bytes.data() + at);
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) break;  // the string's own terminator ends it
    at = end + 1;
  }
  if (args.empty()) return 2;
  args.push_back(nullptr);
  execv(args[0], args.data());
  std::perror(args[0]);
  return 127;
}
