/*
 * Turns the command-line arguments into either filled-in options or a finished text to print. One
 * left-to-right pass decides everything: a help or version flag, or the first fault, returns at
 * once, and the collected options come back only when the scan reaches the end. Faults take their
 * wording from the message catalogue and leave as a Failure.
 */
#include "cli/options.h"

#include <string>

#include "base/messages.h"
#include "text/debug_escape.h"

namespace gaugelens {
namespace {

std::string version_line() {
  std::string text = "gaugelens ";
  text += VERSION;
  text += '\n';
  return text;
}

std::string help_text() {
  std::string text = "gaugelens ";
  text += VERSION;
  text +=
      " \u2014 read-only KV-cache metric inspector\n"
      "\n"
      "Usage: gaugelens [--file PATH] [--json] [--match SUBSTRING]...\n"
      "curl -fsS http://localhost:8000/metrics | gaugelens\n"
      "\n"
      "Reads a Prometheus text snapshot from stdin or a UTF-8 file (maximum 16 MiB).\n"
      "--match replaces the default KV-cache name filters; repeated filters use OR.\n"
      "Values retain producer units. Counters are cumulative, not interval hit rates.\n"
      "Missing data is an error, never a fabricated zero. No inference process is modified.\n"
      "This tool contacts no server and changes nothing; it only reads the snapshot it is given.\n";
  return text;
}

Failure unknown_argument(std::string_view arg) {
  // The list holds a view of the temporary string from debug_escape; it lives until the end of
  // this full expression, by which time fill has copied the text.
  return Failure{message::fill(message::UNKNOWN_ARGUMENT, {debug_escape(arg)})};
}

}  // namespace

Result<Command> parse_arguments(std::span<const std::string_view> args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // Returning here drops options already collected and leaves later arguments unchecked, but a
    // fault earlier on the line has already won.
    if (arg == "--help" || arg == "-h") return Command{OutputText(help_text())};
    if (arg == "--version" || arg == "-V") return Command{OutputText(version_line())};
    if (arg == "--json") {
      options.json = true;
    } else if (arg == "--file") {
      // The repetition is reported before a missing operand: "--file a --file"
      // is a repeated option, not a missing path.
      if (options.file) return Failure{std::string(message::FILE_TWICE)};
      // Guards the args[++i] below, which would otherwise read past the span.
      if (i + 1 == args.size()) return Failure{std::string(message::FILE_WITHOUT_PATH)};
      // Advancing i consumes the operand, so it is never scanned as an option: "--file --help"
      // stores the path "--help". An empty path is accepted too.
      options.file = std::string(args[++i]);
    } else if (arg == "--match") {
      if (i + 1 == args.size()) return Failure{std::string(message::MATCH_WITHOUT_SUBSTRING)};
      const std::string_view operand = args[++i];
      // An empty string is a substring of every name, so it would filter nothing.
      if (operand.empty()) return Failure{std::string(message::MATCH_EMPTY)};
      options.matches.emplace_back(operand);
    } else {
      return unknown_argument(arg);
    }
  }
  return Command{std::move(options)};
}

}  // namespace gaugelens
