// Whole runs from snapshot to report, byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

// Opens the expected table in the tests below, which add their rows to it. The em dash is spelled
// out as its UTF-8 bytes. JSON output has no such header, so the JSON tests don't use it.
const std::string HEADER =
    "KV/cache metric snapshot \xE2\x80\x94 raw producer units\nVALUE\tMETRIC\tLABELS\n";

// Three of the four samples come out: the default selection passes over request_count. Values keep
// the text of the input, so 1.5e3 stays 1.5e3. In labels each quote and each backslash gains a
// backslash, which turns a\"b into a\\\"b. A sample without labels still ends its metric with a
// tab, so a row has three columns.
TEST(Report, TableOfThreeSamples) {
  const std::string snapshot =
      "# HELP server:kv_cache_usage_perc KV cache usage.\n"
      "# TYPE server:kv_cache_usage_perc gauge\n"
      "server:kv_cache_usage_perc{model=\"m\",engine=\"0\"} 0.25\n"
      "request_count 7\n"
      "engine_prefix_cache_hits_total 1.5e3\n"
      "kv_block_free{pool=\"a\\\"b\"} -Inf\n";
  const Outcome outcome = run_gaugelens({}, snapshot);
  EXPECT_EQ(outcome.out,
            HEADER +
                "0.25\tserver:kv_cache_usage_perc\t{model=\\\"m\\\",engine=\\\"0\\\"}\n"
                "1.5e3\tengine_prefix_cache_hits_total\t\n"
                "-Inf\tkv_block_free\t{pool=\\\"a\\\\\\\"b\\\"}\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
}

// Each sample carries its value twice: as a JSON number, where 1.5e3 becomes 1500, and as the
// input's own text. JSON has no infinity, so -Inf gives null and only raw_value tells what was
// read. The timestamp after 1.5e3 is accepted and left out of the report.
TEST(Report, JsonDocumentOfThreeSamples) {
  const std::string snapshot =
      "kv_cache_usage_perc{engine=\"0\",model=\"a\\\"b\"} 0.25\n"
      "prefix_cache_hits_total 1.5e3 1700000000000\n"
      "kv_block_free -Inf\n";
  const Outcome outcome = run_gaugelens({"--json"}, snapshot);
  EXPECT_EQ(
      outcome.out,
      R"({"schema_version":1,"source_format":"prometheus","samples":[)"
      R"({"name":"kv_cache_usage_perc","labels":"{engine=\"0\",model=\"a\\\"b\"}","value":0.25,"raw_value":"0.25"},)"
      R"({"name":"prefix_cache_hits_total","labels":"","value":1500,"raw_value":"1.5e3"},)"
      R"({"name":"kv_block_free","labels":"","value":null,"raw_value":"-Inf"}]})"
      "\n");
  EXPECT_EQ(outcome.status, 0);
}

TEST(Report, JsonValuesAreTheSameOnEveryTarget) {
  // Values that a conversion rounding twice (x87 registers) gets one ulp
  // wrong, which shows in the shortest digits.
  const std::string snapshot =
      "kv_cache_a 2329259569334527e9\n"
      "kv_cache_b 8246444840442144e19\n"
      "kv_cache_c 5.184734468927139e+33\n";
  // The numbers are written out in full, without an exponent: 2329259569334527e9 is its 16 digits
  // followed by nine zeros. raw_value keeps the exponent.
  const Outcome outcome = run_gaugelens({"--json"}, snapshot);
  EXPECT_EQ(
      outcome.out,
      R"({"schema_version":1,"source_format":"prometheus","samples":[)"
      R"({"name":"kv_cache_a","labels":"","value":2329259569334527000000000,"raw_value":"2329259569334527e9"},)"
      R"({"name":"kv_cache_b","labels":"","value":82464448404421440000000000000000000,"raw_value":"8246444840442144e19"},)"
      R"({"name":"kv_cache_c","labels":"","value":5184734468927139000000000000000000,"raw_value":"5.184734468927139e+33"}]})"
      "\n");
  EXPECT_EQ(outcome.status, 0);
}

TEST(Report, MalformedSelectedLineFailsTheWholeRun) {
  const std::string snapshot =
      "# HELP kv_cache_usage_perc KV cache usage.\n"
      "# TYPE kv_cache_usage_perc gauge\n"
      "kv_cache_usage_perc{model=\"m\",engine=\"0\"} 0.42 1700000000000\n"
      "\n"
      "request_count{broken 3\n"
      "  prefix_cache_queries_total 1e3\r\n"
      "kv_block_free{pool=\"a\"}x 5\n";
  for (const auto& args : {std::vector<std::string>{}, {"--json"}}) {
    const Outcome outcome = run_gaugelens(args, snapshot);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "gaugelens: line 7: invalid sample identity\n");
    EXPECT_EQ(outcome.status, 2);
  }
}

TEST(Report, EmptySelectionFailsInBothFormats) {
  // Three ways to select nothing: no input at all, only comments and blank lines, and a sample
  // that the defaults pass over.
  for (const std::string snapshot : {"", "# TYPE kv_cache_usage_perc gauge\n\n", "requests 1\n"}) {
    for (const auto& args : {std::vector<std::string>{}, {"--json"}}) {
      const Outcome outcome = run_gaugelens(args, snapshot);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, EMPTY_SELECTION);
      EXPECT_EQ(outcome.status, 2);
    }
  }
}

TEST(Report, MatchReplacesTheDefaults) {
  const std::string snapshot = "kv_cache_usage 1\nrequest_count{broken 3\ngpu_cache_usage 2\n";
  EXPECT_EQ(run_gaugelens({"--match", "gpu_cache"}, snapshot).out,
            HEADER + "2\tgpu_cache_usage\t\n");
  EXPECT_EQ(run_gaugelens({"--match", "request"}, snapshot).err,
            "gaugelens: line 2: unterminated label set\n");
}

// Real and generated snapshots against reviewed outputs. After a deliberate
// change, rerun with GAUGELENS_UPDATE_GOLDEN=1 set to rewrite the expected
// files, then review the diff before committing it.
struct GoldenCase {
  std::string snapshot;  // under testdata/snapshots, or "generated"
  std::vector<std::string> args;
  std::string expected;  // file under tests/golden, or empty for the empty selection
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GoldenCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.snapshot;
  for (const std::string& arg : c.args)
    *out << ' ' << arg;
}

std::string snapshot_path(const std::string& name) {
  return std::string(GAUGELENS_SOURCE_DIR) + "/testdata/snapshots/" + name + ".prom";
}

// Holds no state: it only ties the parameter type to TEST_P and to the instantiation at the end.
class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, OutputMatches) {
  const GoldenCase& c = GetParam();
  std::vector<std::string> args = c.args;
  // "generated" is the standard 1 MiB input of the benchmark generator,
  // made by the build.
  const std::string path =
      c.snapshot == "generated" ? GAUGELENS_GENERATED_SNAPSHOT : snapshot_path(c.snapshot);
  // GetParam gives a const reference, hence the copy. The file goes in front of the case's own
  // arguments: --file, the path, then for instance --json --match node_.
  args.insert(args.begin(), {"--file", path});
  const Outcome outcome = run_gaugelens(args);
  // Returns before the golden path is built, since an empty name would leave only the directory.
  // Updating therefore never writes anything for these cases.
  if (c.expected.empty()) {
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, EMPTY_SELECTION);
    EXPECT_EQ(outcome.status, 2);
    return;
  }
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.status, 0);
  const std::string golden = std::string(GAUGELENS_SOURCE_DIR) + "/tests/golden/" + c.expected;
  if (std::getenv("GAUGELENS_UPDATE_GOLDEN") != nullptr) {
    // Binary mode keeps the bytes as the program wrote them. The temporary stream is closed at the
    // end of the statement.
    std::ofstream(golden, std::ios::binary) << outcome.out;
    return;
  }
  // Compared inside EXPECT_TRUE so that a mismatch prints the path and not two whole reports,
  // which can be large.
  EXPECT_TRUE(outcome.out == read_file(golden)) << "output differs from " << golden;
}

// Test names come from the expected file, or from the snapshot when that is empty. So each
// expected file may appear once, and each snapshot may have one empty row.
const GoldenCase GOLDEN_CASES[] = {
    {"server-a", {}, "server-a.txt"},
    {"server-a", {"--json"}, "server-a.json"},
    {"server-b", {}, "server-b.txt"},
    {"server-b", {"--json"}, "server-b.json"},
    {"server-c", {}, ""},
    {"server-c", {"--match", "cache_hit_rate"}, "server-c.cache_hit_rate.txt"},
    {"server-c", {"--json", "--match", "token_usage"}, "server-c.token_usage.json"},
    {"server-d", {}, "server-d.txt"},
    {"server-d", {"--json"}, "server-d.json"},
    {"server-e", {}, ""},
    {"server-e", {"--match", "gpu_cache"}, "server-e.gpu_cache.txt"},
    {"server-e", {"--json", "--match", "gpu_cache"}, "server-e.gpu_cache.json"},
    {"server-f", {}, "server-f.txt"},
    {"server-f", {"--json"}, "server-f.json"},
    {"server-g", {}, "server-g.txt"},
    {"server-g", {"--json"}, "server-g.json"},
    {"exporter-node", {}, ""},
    {"exporter-node", {"--match", "node_"}, "exporter-node.node_.txt"},
    {"exporter-node", {"--json", "--match", "node_"}, "exporter-node.node_.json"},
    {"generated", {}, "generated-1m.txt"},
    {"generated", {"--json"}, "generated-1m.json"},
};

// GoogleTest takes only letters, digits and underscores in these names, and they must be unique:
// server-c.token_usage.json becomes server_c_token_usage_json, and the empty row of server-c
// becomes server_c_empty.
std::string golden_name(const ::testing::TestParamInfo<GoldenCase>& info) {
  std::string name =
      info.param.expected.empty() ? info.param.snapshot + "_empty" : info.param.expected;
  for (char& c : name) {
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Snapshots, Golden, ::testing::ValuesIn(GOLDEN_CASES), golden_name);

}  // namespace
}  // namespace gaugelens::testing
