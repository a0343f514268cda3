// The process entry: everything that touches the process itself lives here
// or in process_io; the inspection proper is `run`.
#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "main/process_io.h"
#include "main/run.h"

namespace {

gaugelens::Result<gaugelens::OutputText> checked_run(int argc, char** argv) {
  const std::vector<std::string_view> argv_texts(argv, argv + argc);
  if (gaugelens::Result<void> encoding = gaugelens::check_argument_encoding(argv_texts);
      !encoding) {
    return std::move(encoding.error());
  }
  const std::span<const std::string_view> arguments(argv_texts.begin() + (argc > 0 ? 1 : 0),
                                                    argv_texts.end());
  return gaugelens::run(arguments);
}

}  // namespace

int main(int argc, char** argv) {
  const gaugelens::ProcessStart start = gaugelens::prepare_process();
  gaugelens::platform::DescriptorSink err(STDERR_FILENO);
  if (start.out_of_memory)
    return gaugelens::deliver_failure(gaugelens::message::OUT_OF_MEMORY, err);
  gaugelens::platform::DescriptorSink stdout_sink(STDOUT_FILENO);
  gaugelens::DiscardSink nowhere;
  gaugelens::ByteSink* out = &stdout_sink;
  if (start.stdout_unavailable) out = &nowhere;
  // Running out of memory throws std::bad_alloc, from the standard library
  // and from the page buffers alike. The parser stops at the line whose row
  // could not be added; the read buffer, whose failure has a text of its own
  // ("cannot read UTF-8 input: out of memory"), checks its growth in place.
  // Anywhere else the run ends here like any other failure, with one line
  // and status 2.
  gaugelens::Result<gaugelens::OutputText> result = gaugelens::Failure{};
  try {
    result = checked_run(argc, argv);
  } catch (const std::bad_alloc&) {
    return gaugelens::deliver_failure(gaugelens::message::OUT_OF_MEMORY, err);
  }
  if (!result) return gaugelens::deliver_failure(result.error().message, err);
  const std::string_view report = result.value().view();
  if (out == &stdout_sink) stdout_sink.make_room_for(report.size());
  return gaugelens::deliver(report, *out, err);
}
