#include "cli/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaugelens {
namespace {

ParsedArguments parse(std::vector<std::string_view> args) {
  return parse_arguments(args);
}

Options options_of(std::vector<std::string_view> args) {
  ParsedArguments parsed = parse(std::move(args));
  EXPECT_TRUE(std::holds_alternative<Options>(parsed));
  return std::holds_alternative<Options>(parsed) ? std::get<Options>(parsed) : Options{};
}

std::string error_of(std::vector<std::string_view> args) {
  ParsedArguments parsed = parse(std::move(args));
  EXPECT_TRUE(std::holds_alternative<UsageError>(parsed));
  return std::holds_alternative<UsageError>(parsed) ? std::get<UsageError>(parsed).message : "";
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
  EXPECT_EQ(options.file, std::optional<std::string>(""));
  EXPECT_TRUE(options.json);
  EXPECT_EQ(options.matches, (std::vector<std::string>{"a", "a"}));
}

TEST(ParseArguments, OperandsAreNeverOptions) {
  Options options = options_of({"--match", "--json"});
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
  EXPECT_EQ(error_of({"--match", "", "--help"}), "--match cannot be empty");
}

TEST(ParseArguments, HelpAndVersionStopTheScan) {
  const auto text_of = [](std::vector<std::string_view> args) {
    ParsedArguments parsed = parse(std::move(args));
    return std::holds_alternative<OutputText>(parsed) ? std::get<OutputText>(parsed).text : "";
  };
  EXPECT_EQ(text_of({"-V", "--bogus"}), "gaugelens 0.1.0\n");
  EXPECT_EQ(text_of({"--json", "--version", "--file"}), "gaugelens 0.1.0\n");
  EXPECT_EQ(text_of({"-h"}), text_of({"--help"}));
  EXPECT_EQ(text_of({"-h"}).rfind("gaugelens 0.1.0 \xE2\x80\x94 ", 0), 0u);
  EXPECT_EQ(error_of({"--bogus", "--help"}), "unknown argument: --bogus; see --help");
}

}  // namespace
}  // namespace gaugelens
