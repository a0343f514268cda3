// The recipes of the user's guide: the shell commands that the README and
// the manual page give for the cache's fill and the naming families that the
// defaults miss, for pages with nothing to find, for `_created` rows, for
// scripts and for a byte-order mark. Each runs here, as written in
// both documents, on the shared snapshots or on small pages of our own, and
// must select or print what the guide says; both documents must show
// exactly the recipes of this table, so neither can drift from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

const std::string HEADER =
    "KV/cache metric snapshot \xE2\x80\x94 raw producer units\nVALUE\tMETRIC\tLABELS\n";
const std::string EMPTY_SELECTION =
    "gaugelens: no matching KV-cache metrics; check the input or supply --match SUBSTRING\n";

/// The sections of both documents whose code blocks are recipes.
const std::set<std::string> GUIDE_SECTIONS = {"When the defaults miss metrics",
                                              "Adding to the defaults", "Leaving out _created rows",
                                              "Scripting", "Input with a byte-order mark"};

/// A page fed to a recipe on standard input.
struct Page {
  std::string what;  ///< for messages
  std::string text;
};

Page shared(const std::string& name) {
  return {name,
          read_file(std::string(GAUGELENS_SOURCE_DIR) + "/testdata/snapshots/" + name + ".prom")};
}

Page ours(const std::string& name) {
  return {name,
          read_file(std::string(GAUGELENS_SOURCE_DIR) + "/tests/snapshots/" + name + ".prom")};
}

Page text(const std::string& what, std::string content) {
  return {what, std::move(content)};
}

/// A page with every row labelled (column(1) pads an empty last column
/// differently from one version to the next), a value that JSON has no
/// number for, and values that every version of jq prints alike.
Page small_page() {
  return text("small page",
              "# TYPE server:kv_cache_usage_perc gauge\n"
              "server:kv_cache_usage_perc{engine=\"0\"} 0.25\n"
              "server:num_requests_running{engine=\"0\"} 3\n"
              "server:prefix_cache_hits_total{engine=\"0\"} 1.5e3\n"
              "server:kv_block_ttl_seconds{tier=\"gpu\"} +Inf\n");
}

/// A `_created` twin, and a label that merely mentions `_created`.
Page created_page() {
  return text("created page",
              "kv_cache_queries_total 7\n"
              "kv_cache_queries_created 1.7652120126e+09\n"
              "kv_cache_usage_perc{source=\"table_created\"} 0.5\n");
}

/// What a server whose metrics are switched off still serves: their
/// comments, and not one sample.
Page switched_off_page() {
  return text("switched-off page",
              "# HELP server:kv_cache_usage_perc KV-cache usage. 1 means 100 percent usage.\n"
              "# TYPE server:kv_cache_usage_perc gauge\n"
              "# HELP server:prefix_cache_hits_total Prefix cache hits, in tokens.\n"
              "# TYPE server:prefix_cache_hits_total counter\n");
}

/// A server without KV-cache metrics; its lines are laid out in each way
/// that the format allows, so that a recipe reading names must cope.
Page no_cache_page() {
  return text("page without KV-cache metrics",
              "# HELP requests_total Requests handled.\n"
              "# TYPE requests_total counter\n"
              "requests_total{status=\"ok\"} 1840\n"
              "requests_total{status=\"error\",path=\"/v1/chat\"} 2\n"
              "\n"
              "  # a comment after blanks\n"
              "requests_running 2\n"
              "process_cpu_seconds_total\t12.5 1765212012000\n");
}

/// One way to run a recipe, and what must come out: either the metric names
/// of the rows or JSON objects printed, in order and without their
/// namespace (the guide names them so), or the exact text, or nothing but
/// the message that nothing was selected.
struct Case {
  enum Expect { NAMES, TEXT, NOTHING };
  Page page;
  Expect expect = NAMES;
  std::vector<std::string> names;
  std::string out;
};

Case selects(Page page, std::vector<std::string> names) {
  return {std::move(page), Case::NAMES, std::move(names), {}};
}

Case prints(Page page, std::string out) {
  return {std::move(page), Case::TEXT, {}, std::move(out)};
}

Case finds_nothing(Page page) {
  return {std::move(page), Case::NOTHING, {}, {}};
}

struct Recipe {
  std::string id;
  std::string command;  ///< exactly as both documents show it
  /// The names that the guide's text before the recipe promises it selects:
  /// every one of them is selected on some page, and nothing else is.
  std::vector<std::string> promised;
  std::vector<std::string> tools;  ///< needed besides the POSIX utilities
  std::vector<Case> cases;
};

std::vector<Recipe> recipes() {
  const std::vector<std::string> server_a_without_created = {
      "gpu_prefix_cache_queries_total", "gpu_prefix_cache_hits_total", "kv_cache_usage_perc",
      "prefix_cache_queries_total", "prefix_cache_hits_total"};
  const std::string small_rows =
      "0.25\tserver:kv_cache_usage_perc\t{engine=\\\"0\\\"}\n"
      "1.5e3\tserver:prefix_cache_hits_total\t{engine=\\\"0\\\"}\n"
      "+Inf\tserver:kv_block_ttl_seconds\t{tier=\\\"gpu\\\"}\n";
  return {
      {"fill",
       "gaugelens --match cache_usage --match token_usage",
       {"kv_cache_usage_perc", "kv_cache_usage_ratio", "gpu_cache_usage_perc",
        "cpu_cache_usage_perc", "kvstats_gpu_cache_usage_percent", "token_usage",
        "local_cache_usage", "remote_cache_usage"},
       {},
       {selects(shared("server-a"), {"gpu_cache_usage_perc", "kv_cache_usage_perc"}),
        selects(shared("server-b"),
                {"gpu_cache_usage_perc", "cpu_cache_usage_perc", "kv_cache_usage_perc"}),
        selects(shared("server-c"), {"token_usage"}),
        selects(shared("server-d"), {"kv_cache_usage_ratio"}),
        selects(shared("server-e"), {"gpu_cache_usage_perc"}),
        // The fill is only a label value here, of a name the defaults find.
        finds_nothing(shared("server-f")),
        selects(shared("server-g"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc"}),
        // Thousands of names of another trade, none of them picked.
        finds_nothing(shared("exporter-node")),
        selects(ours("kvstats-pool"), {"kvstats_gpu_cache_usage_percent", "token_usage"}),
        selects(ours("token-pool"), {"token_usage"}),
        selects(ours("offload-cache"),
                {"kv_cache_usage_perc", "local_cache_usage", "remote_cache_usage"}),
        finds_nothing(ours("block-counts")), finds_nothing(switched_off_page())}},
      {"device_usage",
       "gaugelens --match gpu_cache_usage --match cpu_cache_usage",
       {"gpu_cache_usage_perc", "cpu_cache_usage_perc"},
       {},
       {selects(shared("server-e"), {"gpu_cache_usage_perc"}),
        selects(shared("server-g"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc"}),
        // Beside multimodal caches and the configuration gauge.
        selects(shared("server-b"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc"})}},
      {"token_pool",
       "gaugelens --match token_usage --match num_used_tokens --match cached_token --match "
       "cache_hit_rate",
       {"token_usage", "num_used_tokens", "cached_token", "cache_hit_rate"},
       {},
       {selects(shared("server-c"), {"token_usage", "cache_hit_rate", "num_used_tokens"}),
        selects(ours("token-pool"),
                {"token_usage", "num_used_tokens", "cached_token", "cache_hit_rate"})}},
      {"kvstats",
       "gaugelens --match kvstats_",
       {"kvstats_active_blocks", "kvstats_total_blocks", "kvstats_gpu_cache_usage_percent",
        "kvstats_gpu_prefix_cache_hit_rate"},
       {},
       {selects(ours("kvstats"), {"kvstats_active_blocks", "kvstats_total_blocks",
                                  "kvstats_gpu_cache_usage_percent"}),
        selects(ours("kvstats-pool"),
                {"kvstats_gpu_prefix_cache_hit_rate", "kvstats_active_blocks",
                 "kvstats_total_blocks", "kvstats_gpu_cache_usage_percent"})}},
      {"block_counts",
       "gaugelens --match _blocks",
       {"num_free_blocks", "num_total_blocks"},
       {},
       {selects(ours("block-counts"),
                {"num_free_blocks", "num_free_blocks", "num_total_blocks", "num_total_blocks"})}},
      {"offload_cache",
       "gaugelens --match local_cache_usage --match remote_cache_usage --match "
       "local_storage_usage",
       {"local_cache_usage", "remote_cache_usage", "local_storage_usage"},
       {},
       {selects(ours("offload-cache"),
                {"local_cache_usage", "remote_cache_usage", "local_storage_usage"})}},
      {"sample_names",
       "awk 'NF && $1 !~ /^#/ { sub(/[{].*/, \"\", $1); print $1 }' | sort -u",
       {},
       {},
       {prints(switched_off_page(), ""),
        prints(no_cache_page(), "process_cpu_seconds_total\nrequests_running\nrequests_total\n"),
        prints(ours("kvstats-pool"),
               "frontend:mm_cache_hits_total\nfrontend:prompt_tokens_total\n"
               "frontend:requests_total\nfrontend:token_usage\n"
               "kvstats_active_blocks\nkvstats_gpu_cache_usage_percent\n"
               "kvstats_gpu_prefix_cache_hit_rate\nkvstats_total_blocks\n")}},
      {"defaults_and_more",
       "gaugelens --match kv_cache --match prefix_cache --match kv_block --match kv_transfer \\\n"
       "  --match cached_tokens --match prompt_tokens_cached --match prefill_kv_computed \\\n"
       "  --match cache_usage --match token_usage",
       {},
       {},
       {selects(shared("server-g"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc",
                                     "cpu_prefix_cache_hit_rate", "gpu_prefix_cache_hit_rate"}),
        selects(
            shared("server-b"),
            {"gpu_cache_usage_perc", "cpu_cache_usage_perc", "kv_cache_usage_perc",
             "prefix_cache_queries_total", "prefix_cache_hits_total",
             "external_prefix_cache_queries_total", "external_prefix_cache_hits_total",
             "prompt_tokens_cached_total", "request_prefill_kv_computed_tokens_bucket",
             "request_prefill_kv_computed_tokens_bucket",
             "request_prefill_kv_computed_tokens_bucket",
             "request_prefill_kv_computed_tokens_count", "request_prefill_kv_computed_tokens_sum"}),
        selects(ours("kvstats-pool"), {"kvstats_gpu_prefix_cache_hit_rate",
                                       "kvstats_gpu_cache_usage_percent", "token_usage"}),
        selects(ours("offload-cache"),
                {"kv_cache_usage_perc", "local_cache_usage", "remote_cache_usage"}),
        finds_nothing(switched_off_page())}},
      {"created_grep",
       "gaugelens | grep -v _created",
       {},
       {},
       {selects(shared("server-a"), server_a_without_created),
        selects(created_page(), {"kv_cache_queries_total"})}},
      {"created_awk",
       "gaugelens | awk -F '\\t' '$2 !~ /_created$/'",
       {},
       {},
       {selects(shared("server-a"), server_a_without_created),
        selects(created_page(), {"kv_cache_queries_total", "kv_cache_usage_perc"})}},
      {"created_jq",
       "gaugelens --json | jq -c '.samples[] | select(.name | endswith(\"_created\") | not)'",
       {},
       {"jq"},
       {selects(shared("server-a"), server_a_without_created),
        prints(created_page(),
               "{\"name\":\"kv_cache_queries_total\",\"labels\":\"\",\"value\":7,"
               "\"raw_value\":\"7\"}\n"
               "{\"name\":\"kv_cache_usage_perc\",\"labels\":\"{source=\\\"table_created\\\"}\","
               "\"value\":0.5,\"raw_value\":\"0.5\"}\n")}},
      {"rows_only", "gaugelens | tail -n +3", {}, {}, {prints(small_page(), small_rows)}},
      {"aligned",
       "gaugelens | tail -n +2 | column -t -s \"$(printf '\\t')\"",
       {},
       {"column"},
       {prints(small_page(),
               "VALUE  METRIC                          LABELS\n"
               "0.25   server:kv_cache_usage_perc      {engine=\\\"0\\\"}\n"
               "1.5e3  server:prefix_cache_hits_total  {engine=\\\"0\\\"}\n"
               "+Inf   server:kv_block_ttl_seconds     {tier=\\\"gpu\\\"}\n")}},
      {"jq_values",
       "gaugelens --json | jq -r '.samples[] | [.name, .labels, .value] | @tsv'",
       {},
       {"jq"},
       {prints(small_page(),
               "server:kv_cache_usage_perc\t{engine=\"0\"}\t0.25\n"
               "server:prefix_cache_hits_total\t{engine=\"0\"}\t1500\n"
               "server:kv_block_ttl_seconds\t{tier=\"gpu\"}\t\n")}},
      {"jq_tokens",
       "gaugelens --json | jq -r '.samples[] | [.name, .labels, .raw_value] | @tsv'",
       {},
       {"jq"},
       {prints(small_page(),
               "server:kv_cache_usage_perc\t{engine=\"0\"}\t0.25\n"
               "server:prefix_cache_hits_total\t{engine=\"0\"}\t1.5e3\n"
               "server:kv_block_ttl_seconds\t{tier=\"gpu\"}\t+Inf\n")}},
      {"jq_not_finite",
       "gaugelens --json | jq -r '.samples[] | select(.value == null) | [.name, .raw_value] | "
       "@tsv'",
       {},
       {"jq"},
       {prints(small_page(), "server:kv_block_ttl_seconds\t+Inf\n"),
        prints(text("example", read_file(std::string(GAUGELENS_SOURCE_DIR) +
                                         "/examples/inference-server.prom")),
               "engine_kv_block_ttl_seconds\t+Inf\nengine_prefix_cache_hit_ratio\tNaN\n")}},
      {"failures",
       "report=$(gaugelens 2>&1)\n"
       "case $? in\n"
       "  0) printf '%s\\n' \"$report\" ;;\n"
       "  2) case $report in\n"
       "       *': no matching KV-cache metrics;'*) echo 'no KV-cache metrics under these names' "
       ";;\n"
       "       *) echo \"refused: $report\" ;;\n"
       "     esac ;;\n"
       "  *) echo \"not written: $report\" ;;\n"
       "esac",
       {},
       {},
       {prints(small_page(), HEADER + small_rows),
        prints(shared("server-c"), "no KV-cache metrics under these names\n"),
        prints(text("malformed", "kv_cache_usage_perc{engine=\"0\" 1\n"),
               "refused: gaugelens: line 1: unterminated label set\n")}},
      {"byte_order_mark",
       "sed '1s/^\\xEF\\xBB\\xBF//' | gaugelens",
       {},
       {"GNU sed"},
       {prints(text("byte-order mark", "\xEF\xBB\xBFkv_cache_usage_perc 0.5\n"),
               HEADER + "0.5\tkv_cache_usage_perc\t\n")}},
  };
}

std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

/// Runs `script` in sh, where `gaugelens` is the binary under test.
Outcome run_script(const std::string& script, const std::string& input) {
  std::string words;
  for (const std::string& word : gaugelens_command())
    words += shell_quoted(word) + " ";
  Invocation invocation;
  invocation.args = {"-c", "gaugelens() { " + words + "\"$@\"; }\n" + script};
  invocation.input = input;
  return run_program("/bin/sh", invocation);
}

/// Whether `tool` is there; "GNU sed" is a sed that knows `\xHH`.
bool have_tool(const std::string& tool) {
  Invocation invocation;
  invocation.args = {"-c", tool == "GNU sed" ? "sed --version >/dev/null 2>&1"
                                             : "command -v " + shell_quoted(tool)};
  return run_program("/bin/sh", invocation).status == 0;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.push_back(line);
  return lines;
}

/// The metric name of each table row or JSON sample line of `out`, without
/// its namespace (up to the last colon); header lines are passed over.
std::vector<std::string> selected_names(const std::string& out) {
  std::vector<std::string> names;
  const std::vector<std::string> header = lines_of(HEADER);
  const std::string json_start = "{\"name\":\"";
  for (const std::string& line : lines_of(out)) {
    if (std::find(header.begin(), header.end(), line) != header.end()) continue;
    std::string name;
    if (line.starts_with(json_start)) {
      name = line.substr(json_start.size(), line.find('"', json_start.size()) - json_start.size());
    } else if (const std::size_t tab = line.find('\t'); tab != std::string::npos) {
      name = line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1);
    } else {
      ADD_FAILURE() << "neither a row nor a sample: " << line;
      continue;
    }
    names.push_back(name.substr(name.rfind(':') + 1));
  }
  return names;
}

class Guide : public ::testing::TestWithParam<Recipe> {};

TEST_P(Guide, RecipeDoesWhatTheGuideSays) {
  const Recipe& recipe = GetParam();
  for (const std::string& tool : recipe.tools) {
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is missing";
  }
  std::set<std::string> selected;
  for (const Case& c : recipe.cases) {
    SCOPED_TRACE(c.page.what);
    const Outcome outcome = run_script(recipe.command, c.page.text);
    if (c.expect == Case::NOTHING) {
      EXPECT_EQ(outcome.err, EMPTY_SELECTION);
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.out, "");
      continue;
    }
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    if (c.expect == Case::TEXT) {
      EXPECT_EQ(outcome.out, c.out);
    } else {
      const std::vector<std::string> names = selected_names(outcome.out);
      EXPECT_EQ(names, c.names);
      selected.insert(names.begin(), names.end());
    }
  }
  if (!recipe.promised.empty()) {
    EXPECT_EQ(selected, std::set<std::string>(recipe.promised.begin(), recipe.promised.end()));
  }
}

std::string recipe_name(const ::testing::TestParamInfo<Recipe>& info) {
  return info.param.id;
}

INSTANTIATE_TEST_SUITE_P(Recipes, Guide, ::testing::ValuesIn(recipes()), recipe_name);

/// Adds `line` to the lines of `block`.
void append_line(std::string& block, const std::string& line) {
  if (!block.empty()) block += '\n';
  block += line;
}

/// A recipe as a document shows it, with the text that leads to it.
struct Shown {
  std::string command;
  std::string lead;
};

/// The `sh` code blocks under the guide's headings of the README.
std::vector<Shown> readme_recipes(const std::string& readme) {
  std::vector<Shown> shown;
  bool in_guide = false;
  bool in_block = false;
  bool is_recipe = false;
  std::string block;
  std::string lead;
  for (const std::string& line : lines_of(readme)) {
    if (in_block) {
      if (line == "```") {
        if (is_recipe) shown.push_back({block, lead});
        in_block = false;
        lead.clear();
      } else {
        append_line(block, line);
      }
    } else if (line.starts_with("```")) {
      in_block = true;
      is_recipe = in_guide && line == "```sh";
      block.clear();
    } else if (line.starts_with("#")) {
      std::string title = line.substr(line.find_first_not_of('#'));
      std::erase(title, '`');
      in_guide = GUIDE_SECTIONS.count(title.substr(title.find_first_not_of(' '))) != 0;
      lead.clear();
    } else {
      lead += line + "\n";
    }
  }
  return shown;
}

/// `line` of the manual page as it reads: the escapes the guide uses
/// replaced, font changes dropped. Any other escape fails the test, so that
/// none can make the page and the README seem to differ or agree wrongly.
std::string roff_text(const std::string& line) {
  static const std::pair<std::string_view, std::string_view> ESCAPES[] = {
      {"\\-", "-"}, {"\\e", "\\"}, {"\\(aq", "'"}, {"\\(dq", "\""}, {"\\(ha", "^"}, {"\\(ti", "~"},
      {"\\&", ""},  {"\\%", ""},   {"\\fB", ""},   {"\\fI", ""},    {"\\fR", ""},   {"\\fP", ""}};
  std::string out;
  for (std::size_t i = 0; i < line.size();) {
    if (line[i] != '\\') {
      out += line[i++];
      continue;
    }
    const auto* const escape = std::find_if(std::begin(ESCAPES), std::end(ESCAPES), [&](auto e) {
      return std::string_view(line).substr(i).starts_with(e.first);
    });
    if (escape == std::end(ESCAPES)) {
      ADD_FAILURE() << "unexpected escape in the manual page: " << line.substr(i);
      return out;
    }
    out += escape->second;
    i += escape->first.size();
  }
  return out;
}

/// The example blocks under the guide's subsections of the manual page.
std::vector<Shown> man_page_recipes(const std::string& page) {
  std::vector<Shown> shown;
  bool in_guide = false;
  bool in_block = false;
  std::string block;
  std::string lead;
  for (const std::string& line : lines_of(page)) {
    if (line.starts_with(".SH ") || line.starts_with(".SS ")) {
      std::string title = line.substr(4);
      std::erase(title, '"');
      in_guide = line.starts_with(".SS ") && GUIDE_SECTIONS.count(title) != 0;
      lead.clear();
    } else if (line == ".EX" && in_guide) {
      in_block = true;
      block.clear();
    } else if (line == ".EE" && in_block) {
      shown.push_back({block, lead});
      in_block = false;
      lead.clear();
    } else if (in_block) {
      append_line(block, roff_text(line));
    } else if (!in_guide) {
      continue;
    } else if (line.starts_with(".")) {
      // A macro's arguments are text too (.B name, .BR name ,).
      const std::size_t space = line.find(' ');
      if (space != std::string::npos) lead += roff_text(line.substr(space + 1)) + "\n";
    } else {
      lead += roff_text(line) + "\n";
    }
  }
  return shown;
}

std::vector<std::string> commands_of(const std::vector<Shown>& shown) {
  std::vector<std::string> commands;
  for (const Shown& s : shown)
    commands.push_back(s.command);
  return commands;
}

TEST(GuideDocuments, ShowExactlyTheTestedRecipes) {
  std::vector<std::string> tested;
  for (const Recipe& recipe : recipes())
    tested.push_back(recipe.command);
  const std::string source = GAUGELENS_SOURCE_DIR;
  const std::vector<Shown> readme = readme_recipes(read_file(source + "/README.md"));
  const std::vector<Shown> man_page = man_page_recipes(read_file(source + "/doc/gaugelens.1"));
  EXPECT_EQ(commands_of(readme), tested) << "README.md";
  EXPECT_EQ(commands_of(man_page), tested) << "doc/gaugelens.1";
  if (readme.size() != tested.size() || man_page.size() != tested.size()) return;

  // The text before a family's recipe names what it selects: in the README
  // as code, in the manual page in bold.
  const std::vector<Recipe> all = recipes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (const std::string& name : all[i].promised) {
      EXPECT_NE(readme[i].lead.find("`" + name + "`"), std::string::npos)
          << "README.md does not name " << name << " before: " << all[i].command;
      EXPECT_NE(man_page[i].lead.find(name), std::string::npos)
          << "doc/gaugelens.1 does not name " << name << " before: " << all[i].command;
    }
  }
}

TEST(GuideDocuments, FamiliesThatTheDefaultsMiss) {
  // The pages the guide is for: the defaults select nothing there.
  for (const Page& page : {shared("server-c"), shared("server-e"), ours("kvstats"),
                           ours("block-counts"), ours("token-pool")}) {
    SCOPED_TRACE(page.what);
    const Outcome outcome = run_gaugelens({}, page.text);
    EXPECT_EQ(outcome.err, EMPTY_SELECTION);
    EXPECT_EQ(outcome.status, 2);
  }
}

TEST(GuideDocuments, DefaultsFindPartOnly) {
  // What the guide warns of first: rows come back, and the fill is not
  // among them.
  const std::pair<Page, std::vector<std::string>> pages[] = {
      {shared("server-g"), {"cpu_prefix_cache_hit_rate", "gpu_prefix_cache_hit_rate"}},
      {ours("kvstats-pool"), {"kvstats_gpu_prefix_cache_hit_rate"}}};
  for (const auto& [page, names] : pages) {
    SCOPED_TRACE(page.what);
    const Outcome outcome = run_gaugelens({}, page.text);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(selected_names(outcome.out), names);
  }
}

TEST(GuideDocuments, CutShortSnapshot) {
  // A snapshot read while still being written ends wherever the text does:
  // a cut value is reported as the shorter number it now is, a cut before
  // the value fails the line.
  const std::string full = "kv_cache_usage_perc{engine=\"0\"} 0.42\nprefix_cache_hits_total 1234\n";
  const struct {
    std::size_t length;
    std::string out;
    std::string err;
  } cuts[] = {
      {full.size() - 2,
       HEADER + "0.42\tkv_cache_usage_perc\t{engine=\\\"0\\\"}\n" +
           "123\tprefix_cache_hits_total\t\n",
       ""},
      {full.find('\n') - 1, HEADER + "0.4\tkv_cache_usage_perc\t{engine=\\\"0\\\"}\n", ""},
      {full.find("prefix") + 12, "", "gaugelens: line 2: missing sample value\n"},
      {full.find('}'), "", "gaugelens: line 1: unterminated label set\n"},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(full.substr(0, cut.length));
    const Outcome outcome = run_gaugelens({}, full.substr(0, cut.length));
    EXPECT_EQ(outcome.out, cut.out);
    EXPECT_EQ(outcome.err, cut.err);
    EXPECT_EQ(outcome.status, cut.err.empty() ? 0 : 2);
  }
}

TEST(GuideDocuments, ShortSubstringsPickNeighbours) {
  // What the guide warns of: short substrings reach multimodal caches, the
  // configuration gauge and every hit counter.
  const std::string page = shared("server-b").text;
  const auto names_for = [&](const std::string& substring) {
    return selected_names(run_gaugelens({"--match", substring}, page).out);
  };
  const std::vector<std::string> cache = names_for("cache");
  for (const char* neighbour :
       {"mm_cache_queries_total", "mm_cache_hits_total", "cache_config_info"})
    EXPECT_NE(std::find(cache.begin(), cache.end(), neighbour), cache.end()) << neighbour;
  EXPECT_EQ(names_for("mm_cache"),
            (std::vector<std::string>{"mm_cache_queries_total", "mm_cache_hits_total"}));
  const std::vector<std::string> hit = names_for("hit");
  EXPECT_NE(std::find(hit.begin(), hit.end(), "mm_cache_hits_total"), hit.end());
}

}  // namespace
}  // namespace gaugelens::testing
