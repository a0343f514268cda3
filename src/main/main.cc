// The process entry: everything that touches the process itself lives here
// or in process_io; the inspection proper is `run`.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "main/process_io.h"
#include "main/run.h"

int main(int argc, char** argv) {
  gaugelens::prepare_process();

  const std::vector<std::string_view> arguments(argv, argv + argc);
  if (std::string message = gaugelens::check_argument_encoding(arguments); !message.empty()) {
    return gaugelens::deliver(gaugelens::RunError{std::move(message)}, ::write);
  }
  const std::span<const std::string_view> options(arguments.begin() + (argc > 0 ? 1 : 0),
                                                  arguments.end());
  return gaugelens::deliver(gaugelens::run(options), ::write);
}
