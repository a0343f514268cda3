/*
 * Checks the argument parser through its public function alone. Small helpers unwrap its result
 * into options or an error message, recording a test failure when the outcome is of the other
 * kind, and the cases compare these with literal values. They cover defaults, repeated options,
 * operands that look like options, and which of several decisive arguments wins.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaugelens {
namespace {

/// The command the arguments ask for; an empty text stands for a failure.
Command command_of(std::vector<std::string_view> args) {
  Result<Command> parsed = parse_arguments(args);
  // The streamed operand is evaluated only when the expectation fails, so error() is not called on
  // a success, where it would throw.
  EXPECT_TRUE(parsed.ok()) << parsed.error().message;
  return parsed ? std::move(parsed).value() : Command{OutputText()};
}

Options options_of(std::vector<std::string_view> args) {
  Command command = command_of(std::move(args));
  EXPECT_TRUE(std::holds_alternative<Options>(command));
  // EXPECT_TRUE does not stop the test, so a command of the other kind must still yield something;
  // std::get alone would throw.
  return std::holds_alternative<Options>(command) ? std::get<Options>(command) : Options{};
}

std::string error_of(std::vector<std::string_view> args) {
  Result<Command> parsed = parse_arguments(args);
  EXPECT_FALSE(parsed.ok());
  return parsed ? "" : parsed.error().message;
}

TEST(ParseArguments, NoArgumentsGiveDefaults) {
  const Options options = options_of({});
  EXPECT_FALSE(options.file.has_value());
  EXPECT_FALSE(options.json);
  EXPECT_TRUE(options.matches.empty());
}

TEST(ParseArguments, OptionsAccumulate) {
  const Options options =
      options_of({"--json", "--match", "a", "--json", "--file", "", "--match", "a"});
  // An empty path still counts as given, which differs from the absent value that selects standard
  // input.
  EXPECT_EQ(options.file, std::optional<std::string>(""));
  EXPECT_TRUE(options.json);
  // Duplicates are kept, one entry for each --match.
  EXPECT_EQ(options.matches, (std::vector<std::string>{"a", "a"}));
}

TEST(ParseArguments, OperandsAreNeverOptions) {
  Options options = options_of({"--match", "--json"});
  // The operand is taken before it could be read as an option, so json stays false.
  EXPECT_EQ(options.matches, std::vector<std::string>{"--json"});
  EXPECT_FALSE(options.json);
  options = options_of({"--file", "--help", "--match", "-V"});
  EXPECT_EQ(options.file, std::optional<std::string>("--help"));
  EXPECT_EQ(options.matches, std::vector<std::string>{"-V"});
}

TEST(ParseArguments, FileGivenTwiceReportsRepetitionBeforeMissingPath) {
  EXPECT_EQ(error_of({"--file", "a", "--file"}), "--file may only be supplied once");
  EXPECT_EQ(error_of({"--file"}), "--file requires a path");
  EXPECT_EQ(error_of({"--match"}), "--match requires a substring");
  EXPECT_EQ(error_of({"--match", ""}), "--match cannot be empty");
  // The empty operand is refused at index 1, before the scan reaches --help.
  EXPECT_EQ(error_of({"--match", "", "--help"}), "--match cannot be empty");
}

TEST(ParseArguments, HelpAndVersionStopTheScan) {
  const auto text_of = [](std::vector<std::string_view> args) {
    Command command = command_of(std::move(args));
    return std::holds_alternative<OutputText>(command)
               ? std::string(std::get<OutputText>(command).view())
               : "";
  };
  EXPECT_EQ(text_of({"-V", "--bogus"}), "gaugelens 0.1.0\n");
  // The scan ends at --version, so the --file without a path after it goes unreported.
  EXPECT_EQ(text_of({"--json", "--version", "--file"}), "gaugelens 0.1.0\n");
  EXPECT_EQ(text_of({"-h"}), text_of({"--help"}));
  // rfind with position 0 can match only at the start, making this a prefix test; the three
  // escaped bytes are the UTF-8 form of the dash U+2014.
  EXPECT_EQ(text_of({"-h"}).rfind("gaugelens 0.1.0 \xE2\x80\x94 ", 0), 0u);
  EXPECT_EQ(error_of({"--bogus", "--help"}), "unknown argument: --bogus; see --help");
}

}  // namespace
}  // namespace gaugelens
