// The recipes of the user's guide: the shell commands that the README and
// the manual page give for the cache's fill and the naming families that the
// defaults miss, for finding the names of an unknown server, for `_created`
// rows, for scripts and for a byte-order mark. Each runs here, as written in
// both documents, on the published snapshots or on small pages of our own, and
// must select or print what the guide says; both documents must show
// exactly the recipes of this table, so neither can drift from the program.
// The guide's one command for every family runs on every page the tests
// hold, and the shell completions offer exactly its substrings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/messages.h"
#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

const std::string HEADER =
    "KV/cache metric snapshot \xE2\x80\x94 raw producer units\nVALUE\tMETRIC\tLABELS\n";

/// The sections of both documents whose code blocks are recipes.
const std::set<std::string> GUIDE_SECTIONS = {
    "When the defaults miss metrics", "Adding to the defaults",
    "Leaving out _created rows",      "Scripting",
    "Input with a byte-order mark",   "Compressed and UTF-16 input"};

/// A page fed to a recipe on standard input.
struct Page {
  std::string what;  ///< for messages
  std::string text;
};

/// The folders of the published snapshots and of our own pages.
std::string published_dir() {
  return std::string(GAUGELENS_SOURCE_DIR) + "/testdata/snapshots/";
}

std::string ours_dir() {
  return std::string(GAUGELENS_SOURCE_DIR) + "/tests/snapshots/";
}

Page published(const std::string& name) {
  return {name, read_file(published_dir() + name + ".prom")};
}

Page ours(const std::string& name) {
  return {name, read_file(ours_dir() + name + ".prom")};
}

/// Every page the tests hold: the published snapshots, ours and the
/// bundled example, in a fixed order.
std::vector<Page> all_pages() {
  std::vector<std::string> paths = {std::string(GAUGELENS_SOURCE_DIR) +
                                    "/examples/inference-server.prom"};
  for (const std::string& dir : {published_dir(), ours_dir()}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.path().extension() == ".prom") paths.push_back(entry.path().string());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<Page> pages;
  for (const std::string& path : paths)
    pages.push_back({path.substr(path.rfind('/') + 1), read_file(path)});
  return pages;
}

Page text(const std::string& what, std::string content) {
  return {what, std::move(content)};
}

/// `page` as gzip compresses it, as a server that compresses unasked sends it.
Page gzipped(const Page& page) {
  Invocation invocation;
  invocation.args = {"-c", "gzip -9n"};
  invocation.input = page.text;
  const Outcome outcome = run_program("/bin/sh", invocation);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  return {page.what + ", gzip", outcome.out};
}

/// `page`, which must be ASCII, as UTF-16 in either byte order, with or
/// without a byte-order mark.
Page utf16(const Page& page, bool little_endian, bool mark) {
  std::string out;
  const auto unit = [&](char high, char low) {
    out += little_endian ? low : high;
    out += little_endian ? high : low;
  };
  if (mark) unit('\xFE', '\xFF');
  for (const char c : page.text) {
    EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "not ASCII";
    unit('\0', c);
  }
  return {page.what + (little_endian ? ", UTF-16LE" : ", UTF-16BE") + (mark ? " with a mark" : ""),
          out};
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
  /// every one of them is selected on some page, and nothing else is. A
  /// histogram is promised by its name and selected as its _bucket, _count
  /// and _sum rows.
  std::vector<std::string> promised;
  /// Label pairs of rows that the text says come along besides the KV ones.
  std::vector<std::string> neighbours;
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
  const std::vector<std::string> offload_cache_names = {
      "num_retrieve_requests_total", "num_store_requests_total", "num_lookup_requests_total",
      "num_requested_tokens_total",  "num_hit_tokens_total",     "num_stored_tokens_total",
      "num_lookup_tokens_total",     "num_lookup_hits_total",    "num_vllm_hit_tokens_total",
      "retrieve_hit_rate",           "lookup_hit_rate",          "local_cache_usage",
      "remote_cache_usage",          "local_storage_usage",      "time_to_retrieve",
      "lmcache_is_healthy"};
  const std::vector<std::string> block_manager_names = {
      "kvbm_offload_blocks_d2h",  "kvbm_offload_blocks_h2d", "kvbm_offload_blocks_d2d",
      "kvbm_onboard_blocks_h2d",  "kvbm_onboard_blocks_d2d", "kvbm_matched_tokens",
      "kvbm_host_cache_hit_rate", "kvbm_disk_cache_hit_rate"};
  const std::vector<std::string> store_names = {"master_allocated_bytes",
                                                "master_total_capacity_bytes",
                                                "segment_allocated_bytes",
                                                "segment_allocated_bytes",
                                                "segment_total_capacity_bytes",
                                                "segment_total_capacity_bytes",
                                                "master_allocated_file_size_bytes",
                                                "master_total_file_capacity_bytes",
                                                "master_key_count",
                                                "mem_cache_hit_nums_",
                                                "file_cache_hit_nums_",
                                                "mem_cache_nums_",
                                                "file_cache_nums_",
                                                "valid_get_nums_",
                                                "total_get_nums_"};
  // What the families that keep their KV meaning in a label value pick
  // besides their KV rows.
  const std::vector<std::string> other_label_values = {
      "mode=\"prefill_compute\"", "mode=\"decode\"", "disaggregated_serving_type=\"request_count\"",
      "source=\"local_compute\""};
  return {
      {"fill",
       "gaugelens --match cache_usage --match token_usage --match mamba_usage",
       {"kv_cache_usage_perc", "kv_cache_usage_ratio", "gpu_cache_usage_perc",
        "cpu_cache_usage_perc", "kvstats_gpu_cache_usage_percent", "token_usage", "swa_token_usage",
        "mamba_usage", "pending_prealloc_token_usage", "local_cache_usage", "remote_cache_usage"},
       {},
       {},
       {selects(published("server-a"), {"gpu_cache_usage_perc", "kv_cache_usage_perc"}),
        selects(published("server-b"),
                {"gpu_cache_usage_perc", "cpu_cache_usage_perc", "kv_cache_usage_perc"}),
        selects(published("server-c"), {"token_usage"}),
        selects(published("server-d"), {"kv_cache_usage_ratio"}),
        selects(published("server-e"), {"gpu_cache_usage_perc"}),
        // The fill is only a label value here, of a name the defaults find.
        finds_nothing(published("server-f")),
        selects(published("server-g"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc"}),
        // Thousands of names of another trade, none of them picked.
        finds_nothing(published("exporter-node")),
        selects(ours("kvstats-pool"), {"kvstats_gpu_cache_usage_percent", "token_usage"}),
        selects(ours("token-pool"), {"token_usage"}),
        selects(ours("token-pools"),
                {"token_usage", "pending_prealloc_token_usage", "swa_token_usage", "mamba_usage"}),
        selects(ours("offload-cache"),
                {"kv_cache_usage_perc", "local_cache_usage", "remote_cache_usage"}),
        finds_nothing(ours("block-counts")), finds_nothing(switched_off_page())}},
      {"device_usage",
       "gaugelens --match gpu_cache_usage --match cpu_cache_usage",
       {"gpu_cache_usage_perc", "cpu_cache_usage_perc"},
       {},
       {},
       {selects(published("server-e"), {"gpu_cache_usage_perc"}),
        selects(published("server-g"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc"}),
        // Beside multimodal caches and the configuration gauge.
        selects(published("server-b"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc"})}},
      {"token_pool",
       "gaugelens --match token_usage --match mamba_usage --match num_used_tokens \\\n"
       "  --match max_total_num_tokens --match cached_token --match cache_hit_rate",
       {"token_usage", "swa_token_usage", "mamba_usage", "pending_prealloc_token_usage",
        "num_used_tokens", "max_total_num_tokens", "cached_token", "cache_hit_rate"},
       {},
       {},
       {selects(published("server-c"), {"token_usage", "cache_hit_rate", "num_used_tokens"}),
        selects(ours("token-pool"),
                {"token_usage", "num_used_tokens", "cached_token", "cache_hit_rate"}),
        // Beside a grammar cache's hits and the tokens by mode.
        selects(ours("token-pools"),
                {"num_used_tokens", "token_usage", "pending_prealloc_token_usage",
                 "swa_token_usage", "mamba_usage", "cache_hit_rate", "max_total_num_tokens"})}},
      {"kvstats",
       "gaugelens --match kvstats_",
       {"kvstats_active_blocks", "kvstats_total_blocks", "kvstats_gpu_cache_usage_percent",
        "kvstats_gpu_prefix_cache_hit_rate"},
       {},
       {},
       {selects(ours("kvstats"), {"kvstats_active_blocks", "kvstats_total_blocks",
                                  "kvstats_gpu_cache_usage_percent"}),
        selects(ours("kvstats-pool"),
                {"kvstats_gpu_prefix_cache_hit_rate", "kvstats_active_blocks",
                 "kvstats_total_blocks", "kvstats_gpu_cache_usage_percent"})}},
      {"block_counts",
       "gaugelens --match free_blocks --match total_blocks",
       {"num_free_blocks", "num_total_blocks"},
       {},
       {},
       {selects(ours("block-counts"),
                {"num_free_blocks", "num_free_blocks", "num_total_blocks", "num_total_blocks"}),
        // The block counts of a host's disks and memory stay out.
        finds_nothing(published("exporter-node"))}},
      {"offload_cache",
       "gaugelens --match lmcache:",
       offload_cache_names,
       {},
       {},
       {selects(
           ours("offload-cache"),
           {"num_retrieve_requests_total", "num_store_requests_total", "num_lookup_requests_total",
            "num_requested_tokens_total",  "num_hit_tokens_total",     "num_stored_tokens_total",
            "num_lookup_tokens_total",     "num_lookup_hits_total",    "num_vllm_hit_tokens_total",
            "retrieve_hit_rate",           "lookup_hit_rate",          "local_cache_usage",
            "remote_cache_usage",          "local_storage_usage",      "time_to_retrieve_sum",
            "time_to_retrieve_bucket",     "time_to_retrieve_bucket",  "time_to_retrieve_bucket",
            "time_to_retrieve_bucket",     "time_to_retrieve_count",   "lmcache_is_healthy"})}},
      {"block_manager",
       "gaugelens --match kvbm_",
       block_manager_names,
       {},
       {},
       {selects(ours("block-manager"), block_manager_names)}},
      {"transfer_library",
       "gaugelens --match nixl_",
       {"nixl_xfer_time_seconds", "nixl_post_time_seconds", "nixl_bytes_transferred",
        "nixl_num_descriptors", "nixl_num_failed_transfers_total",
        "nixl_num_failed_notifications_total", "nixl_num_kv_expired_reqs_total"},
       {},
       {},
       {selects(ours("kv-transfer"),
                {"nixl_xfer_time_seconds_sum",      "nixl_xfer_time_seconds_bucket",
                 "nixl_xfer_time_seconds_bucket",   "nixl_xfer_time_seconds_bucket",
                 "nixl_xfer_time_seconds_bucket",   "nixl_xfer_time_seconds_count",
                 "nixl_post_time_seconds_sum",      "nixl_post_time_seconds_bucket",
                 "nixl_post_time_seconds_bucket",   "nixl_post_time_seconds_bucket",
                 "nixl_post_time_seconds_count",    "nixl_bytes_transferred_sum",
                 "nixl_bytes_transferred_bucket",   "nixl_bytes_transferred_bucket",
                 "nixl_bytes_transferred_bucket",   "nixl_bytes_transferred_count",
                 "nixl_num_descriptors_sum",        "nixl_num_descriptors_bucket",
                 "nixl_num_descriptors_bucket",     "nixl_num_descriptors_count",
                 "nixl_num_failed_transfers_total", "nixl_num_failed_notifications_total",
                 "nixl_num_kv_expired_reqs_total"})}},
      {"engine_offload",
       "gaugelens --match kv_offload",
       {"kv_offload_total_bytes_total", "kv_offload_total_time_total", "kv_offload_size"},
       {},
       {},
       {selects(ours("kv-transfer"),
                {"kv_offload_total_bytes_total", "kv_offload_total_bytes_total",
                 "kv_offload_total_time_total", "kv_offload_total_time_total",
                 "kv_offload_size_sum", "kv_offload_size_bucket", "kv_offload_size_bucket",
                 "kv_offload_size_bucket", "kv_offload_size_count"})}},
      {"configuration",
       "gaugelens --match cache_config_info",
       {"cache_config_info", "kv_cache_config_info"},
       {},
       {},
       {selects(published("server-a"), {"cache_config_info"}),
        selects(published("server-b"), {"cache_config_info"}),
        selects(published("server-g"), {"cache_config_info"}),
        selects(ours("engine-iteration"), {"trtllm_kv_cache_config_info"})}},
      {"hit_rates",
       "gaugelens --match hit_rate --match hit_ratio",
       {"cache_hit_rate", "gpu_prefix_cache_hit_rate", "cpu_prefix_cache_hit_rate",
        "retrieve_hit_rate", "lookup_hit_rate", "kvbm_host_cache_hit_rate",
        "kvbm_disk_cache_hit_rate", "request_cache_hit_ratio"},
       {},
       {},
       {selects(published("server-c"), {"cache_hit_rate"}),
        selects(published("server-g"), {"cpu_prefix_cache_hit_rate", "gpu_prefix_cache_hit_rate"}),
        selects(ours("offload-cache"), {"retrieve_hit_rate", "lookup_hit_rate"}),
        selects(ours("block-manager"), {"kvbm_host_cache_hit_rate", "kvbm_disk_cache_hit_rate"}),
        // Beside another _ratio and a hit counter.
        selects(ours("hit-ratio"),
                {"request_cache_hit_ratio_bucket", "request_cache_hit_ratio_bucket",
                 "request_cache_hit_ratio_bucket", "request_cache_hit_ratio_bucket",
                 "request_cache_hit_ratio_bucket", "request_cache_hit_ratio_sum",
                 "request_cache_hit_ratio_count"})}},
      {"hit_tokens",
       "gaugelens --match cache_hit_tokens --match _kv_tokens",
       {"prompt_cache_hit_tokens_total", "context_kv_tokens", "generation_kv_tokens",
        "paused_kv_tokens"},
       {},
       {},
       // Beside the batch's context tokens and the tokens served from the cache.
       {selects(ours("engine-iteration"),
                {"trtllm_prompt_cache_hit_tokens_total", "trtllm_prompt_cache_hit_tokens_total",
                 "trtllm_context_kv_tokens", "trtllm_generation_kv_tokens",
                 "trtllm_paused_kv_tokens"})}},
      {"kv_store",
       "gaugelens --match allocated_bytes --match allocated_file_size_bytes \\\n"
       "  --match total_capacity_bytes --match total_file_capacity_bytes \\\n"
       "  --match key_count --match _nums_",
       store_names,
       {},
       {},
       {selects(ours("kv-store"), store_names),
        // A host's page has capacities and allocations of its own.
        finds_nothing(published("exporter-node"))}},
      {"transfer_engine",
       "gaugelens --match tent_read_ --match tent_write_",
       {"tent_read_bytes_total", "tent_write_bytes_total", "tent_read_requests_total",
        "tent_write_requests_total", "tent_read_failures_total", "tent_read_latency_us"},
       {},
       {},
       {selects(
            ours("transfer-engine"),
            {"tent_read_bytes_total", "tent_read_bytes_total", "tent_write_bytes_total",
             "tent_read_requests_total", "tent_read_requests_total", "tent_write_requests_total",
             "tent_read_failures_total", "tent_read_latency_us_bucket",
             "tent_read_latency_us_bucket", "tent_read_latency_us_bucket",
             "tent_read_latency_us_sum", "tent_read_latency_us_count"}),
        // "tent_" alone would pick a host's extents and intents.
        finds_nothing(published("exporter-node"))}},
      {"label_values",
       "gaugelens --match realtime_tokens --match disaggregated_serving --match "
       "prompt_tokens_by_source",
       {"realtime_tokens_total", "nv_trt_llm_disaggregated_serving_metrics",
        "prompt_tokens_by_source_total"},
       other_label_values,
       {},
       {selects(ours("token-pools"),
                {"realtime_tokens_total", "realtime_tokens_total", "realtime_tokens_total"}),
        selects(published("server-f"), {"nv_trt_llm_disaggregated_serving_metrics",
                                        "nv_trt_llm_disaggregated_serving_metrics"}),
        selects(published("server-b"),
                {"prompt_tokens_by_source_total", "prompt_tokens_by_source_total",
                 "prompt_tokens_by_source_total"}),
        selects(ours("kv-transfer"),
                {"prompt_tokens_by_source_total", "prompt_tokens_by_source_total",
                 "prompt_tokens_by_source_total"})}},
      {"discovery",
       "awk 'NF && $1 !~ /^#/ { sub(/[{].*/, \"\", $1); print $1 }' | grep -Ei "
       "'cache|kv|block|token|hit' | sort -u",
       {},
       {},
       {},
       {prints(switched_off_page(), ""), prints(no_cache_page(), ""),
        prints(ours("token-pools"),
               "sglang:cache_hit_rate\nsglang:kv_transfer_latency_ms\n"
               "sglang:max_total_num_tokens\nsglang:num_grammar_cache_hit_total\n"
               "sglang:num_used_tokens\nsglang:pending_prealloc_token_usage\n"
               "sglang:realtime_tokens_total\nsglang:swa_token_usage\nsglang:token_usage\n"),
        // A store's memory and keys, named plainly, are not among them.
        prints(ours("kv-store"),
               "file_cache_hit_nums_\nfile_cache_nums_\nmem_cache_hit_nums_\nmem_cache_nums_\n"),
        // Nor is anything of a transfer engine.
        prints(ours("transfer-engine"), "")}},
      {"sample_names",
       "awk 'NF && $1 !~ /^#/ { sub(/[{].*/, \"\", $1); print $1 }' | sort -u",
       {},
       {},
       {},
       {prints(switched_off_page(), ""),
        prints(no_cache_page(), "process_cpu_seconds_total\nrequests_running\nrequests_total\n"),
        prints(ours("kvstats-pool"),
               "frontend:mm_cache_hits_total\nfrontend:prompt_tokens_total\n"
               "frontend:requests_total\nfrontend:token_usage\n"
               "kvstats_active_blocks\nkvstats_gpu_cache_usage_percent\n"
               "kvstats_gpu_prefix_cache_hit_rate\nkvstats_total_blocks\n"),
        prints(ours("transfer-engine"),
               "tent_inflight_attempts\ntent_read_bytes_total\ntent_read_failures_total\n"
               "tent_read_latency_us_bucket\ntent_read_latency_us_count\n"
               "tent_read_latency_us_sum\ntent_read_requests_total\n"
               "tent_transport_failover_total\ntent_write_bytes_total\n"
               "tent_write_requests_total\n")}},
      {"defaults_and_more",
       "gaugelens --match kv_cache --match prefix_cache --match kv_block --match kv_transfer \\\n"
       "  --match cached_tokens --match prompt_tokens_cached --match prefill_kv_computed \\\n"
       "  --match cache_usage --match token_usage --match mamba_usage",
       {},
       {},
       {},
       {selects(published("server-g"), {"gpu_cache_usage_perc", "cpu_cache_usage_perc",
                                        "cpu_prefix_cache_hit_rate", "gpu_prefix_cache_hit_rate"}),
        selects(
            published("server-b"),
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
        selects(ours("token-pools"), {"token_usage", "pending_prealloc_token_usage",
                                      "swa_token_usage", "mamba_usage", "kv_transfer_latency_ms"}),
        finds_nothing(switched_off_page())}},
      // Every page the tests hold is run through it by OneCommandForEverything.
      {"everything",
       "gaugelens --match kv_cache --match prefix_cache --match kv_block --match kv_transfer \\\n"
       "  --match cached_tokens --match prompt_tokens_cached --match prefill_kv_computed \\\n"
       "  --match cache_usage --match token_usage --match mamba_usage --match num_used_tokens \\\n"
       "  --match max_total_num_tokens --match cached_token --match kvstats_ \\\n"
       "  --match free_blocks --match total_blocks --match lmcache: --match kvbm_ \\\n"
       "  --match nixl_ --match kv_offload --match cache_config_info --match hit_rate \\\n"
       "  --match hit_ratio --match cache_hit_tokens --match _kv_tokens \\\n"
       "  --match allocated_bytes --match allocated_file_size_bytes \\\n"
       "  --match total_capacity_bytes --match total_file_capacity_bytes \\\n"
       "  --match key_count --match _nums_ --match tent_read_ --match tent_write_ \\\n"
       "  --match realtime_tokens --match disaggregated_serving --match prompt_tokens_by_source",
       {},
       other_label_values,
       {},
       {selects(
            ours("token-pools"),
            {"num_used_tokens", "token_usage", "pending_prealloc_token_usage", "swa_token_usage",
             "mamba_usage", "cache_hit_rate", "max_total_num_tokens", "kv_transfer_latency_ms",
             "realtime_tokens_total", "realtime_tokens_total", "realtime_tokens_total"}),
        selects(ours("kv-store"), store_names), finds_nothing(published("exporter-node")),
        finds_nothing(switched_off_page())}},
      {"created_grep",
       "gaugelens | grep -v _created",
       {},
       {},
       {},
       {selects(published("server-a"), server_a_without_created),
        selects(created_page(), {"kv_cache_queries_total"})}},
      {"created_awk",
       "gaugelens | awk -F '\\t' '$2 !~ /_created$/'",
       {},
       {},
       {},
       {selects(published("server-a"), server_a_without_created),
        selects(created_page(), {"kv_cache_queries_total", "kv_cache_usage_perc"})}},
      {"created_jq",
       "gaugelens --json | jq -c '.samples[] | select(.name | endswith(\"_created\") | not)'",
       {},
       {},
       {"jq"},
       {selects(published("server-a"), server_a_without_created),
        prints(created_page(),
               "{\"name\":\"kv_cache_queries_total\",\"labels\":\"\",\"value\":7,"
               "\"raw_value\":\"7\"}\n"
               "{\"name\":\"kv_cache_usage_perc\",\"labels\":\"{source=\\\"table_created\\\"}\","
               "\"value\":0.5,\"raw_value\":\"0.5\"}\n")}},
      {"rows_only", "gaugelens | tail -n +3", {}, {}, {}, {prints(small_page(), small_rows)}},
      {"aligned",
       "gaugelens | tail -n +2 | column -t -s \"$(printf '\\t')\"",
       {},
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
       {},
       {"jq"},
       {prints(small_page(),
               "server:kv_cache_usage_perc\t{engine=\"0\"}\t0.25\n"
               "server:prefix_cache_hits_total\t{engine=\"0\"}\t1500\n"
               "server:kv_block_ttl_seconds\t{tier=\"gpu\"}\t\n")}},
      {"jq_tokens",
       "gaugelens --json | jq -r '.samples[] | [.name, .labels, .raw_value] | @tsv'",
       {},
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
       {},
       {"jq"},
       {prints(small_page(), "server:kv_block_ttl_seconds\t+Inf\n"),
        prints(text("example", read_file(std::string(GAUGELENS_SOURCE_DIR) +
                                         "/examples/inference-server.prom")),
               "engine_kv_block_ttl_seconds\t+Inf\nengine_prefix_cache_hit_ratio\tNaN\n")}},
      {"failures",
       "set -o pipefail\n"
       "report=$( (curl -fsS http://localhost:8000/metrics | gaugelens) 2>&1 )\n"
       "case $?:$report in\n"
       "  0:*) printf '%s\\n' \"$report\" ;;\n"
       "  *'curl: ('*) printf '%s\\n' \"$report\" | sed -n 's/^curl: /not fetched: /p' ;;\n"
       "  2:*': no matching KV-cache metrics;'*) echo 'no KV-cache metrics under these names' ;;\n"
       "  2:*) echo \"refused: $report\" ;;\n"
       "  *) echo \"not written: $report\" ;;\n"
       "esac",
       {},
       {},
       {"bash"},
       // Here the page on standard input stands for what curl fetches; the
       // fetch itself, failed ones included, is the HTTP tier's to run.
       {prints(small_page(), HEADER + small_rows),
        prints(published("server-c"), "no KV-cache metrics under these names\n"),
        prints(text("malformed", "kv_cache_usage_perc{engine=\"0\" 1\n"),
               "refused: gaugelens: line 1: unterminated label set\n")}},
      {"byte_order_mark",
       "sed '1s/^\\xEF\\xBB\\xBF//' | gaugelens",
       {},
       {},
       {"GNU sed"},
       {prints(text("byte-order mark", "\xEF\xBB\xBFkv_cache_usage_perc 0.5\n"),
               HEADER + "0.5\tkv_cache_usage_perc\t\n")}},
      {"gzip",
       "gzip -dc | gaugelens",
       {},
       {},
       {},
       {prints(gzipped(small_page()), HEADER + small_rows)}},
      {"utf16_with_mark",
       "iconv -f UTF-16 -t UTF-8 | gaugelens",
       {},
       {},
       {},
       {prints(utf16(small_page(), true, true), HEADER + small_rows),
        prints(utf16(small_page(), false, true), HEADER + small_rows)}},
      {"utf16le",
       "iconv -f UTF-16LE -t UTF-8 | gaugelens",
       {},
       {},
       {},
       {prints(utf16(small_page(), true, false), HEADER + small_rows)}},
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

/// Runs `script` in sh, or in bash where the recipe needs it, with
/// `gaugelens` the binary under test and `curl` a stand-in that passes the
/// page on standard input along as if it had fetched it.
Outcome run_script(const std::string& script, const std::string& input,
                   const std::string& shell = "/bin/sh") {
  std::string words;
  for (const std::string& word : gaugelens_command())
    words += shell_quoted(word) + " ";
  Invocation invocation;
  invocation.args = {"-c", "gaugelens() { " + words + "\"$@\"; }\ncurl() { cat; }\n" + script};
  invocation.input = input;
  return run_program(shell, invocation);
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

/// The family that the row named `name` (without its namespace) belongs to
/// among `families`, or empty: the name itself, or the longest family that
/// it holds behind a prefix ending in `_` (as `engine_` in front of a
/// family's name), a histogram's rows counting by the name without their
/// _bucket, _count or _sum.
std::string family_of(const std::string& name, const std::set<std::string>& families) {
  std::vector<std::string> bases = {name};
  for (const std::string_view suffix : {"_bucket", "_count", "_sum"}) {
    if (name.ends_with(suffix)) bases.push_back(name.substr(0, name.size() - suffix.size()));
  }
  std::string best;
  for (const std::string& base : bases) {
    if (families.count(base) != 0) return base;
    for (const std::string& family : families) {
      if (family.size() > best.size() && base.ends_with("_" + family)) best = family;
    }
  }
  return best;
}

class Guide : public ::testing::TestWithParam<Recipe> {};

TEST_P(Guide, RecipeDoesWhatTheGuideSays) {
  const Recipe& recipe = GetParam();
  for (const std::string& tool : recipe.tools) {
    if (!have_tool(tool)) GTEST_SKIP() << tool << " is missing";
  }
  const std::set<std::string> promised(recipe.promised.begin(), recipe.promised.end());
  const bool in_bash =
      std::find(recipe.tools.begin(), recipe.tools.end(), "bash") != recipe.tools.end();
  std::set<std::string> selected;
  for (const Case& c : recipe.cases) {
    SCOPED_TRACE(c.page.what);
    const Outcome outcome =
        run_script(recipe.command, c.page.text, in_bash ? "/bin/bash" : "/bin/sh");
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
      for (const std::string& name : names) {
        const std::string family = family_of(name, promised);
        selected.insert(family.empty() ? name : family);
      }
    }
  }
  if (!promised.empty()) {
    EXPECT_EQ(selected, promised);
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
    std::vector<std::string> named = all[i].promised;
    named.insert(named.end(), all[i].neighbours.begin(), all[i].neighbours.end());
    for (const std::string& name : named) {
      EXPECT_NE(readme[i].lead.find("`" + name + "`"), std::string::npos)
          << "README.md does not name " << name << " before: " << all[i].command;
      EXPECT_NE(man_page[i].lead.find(name), std::string::npos)
          << "doc/gaugelens.1 does not name " << name << " before: " << all[i].command;
    }
  }
}

TEST(GuideDocuments, FamiliesThatTheDefaultsMiss) {
  // The pages the guide is for: the defaults select nothing there.
  for (const Page& page :
       {published("server-c"), published("server-e"), ours("kvstats"), ours("block-counts"),
        ours("token-pool"), ours("block-manager"), ours("kv-store"), ours("transfer-engine")}) {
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
      {published("server-g"), {"cpu_prefix_cache_hit_rate", "gpu_prefix_cache_hit_rate"}},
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

TEST(GuideDocuments, CompressedAndUtf16Input) {
  // gaugelens neither uncompresses nor converts: gzip bytes and UTF-16 with
  // a mark are not UTF-8 at all; UTF-16 of ASCII without a mark is, and then
  // no name holds a default.
  const std::string not_utf8 =
      "gaugelens: cannot read UTF-8 input: stream did not contain valid UTF-8\n";
  const Page page = small_page();
  const std::pair<Page, std::string> runs[] = {{gzipped(page), not_utf8},
                                               {utf16(page, true, true), not_utf8},
                                               {utf16(page, false, true), not_utf8},
                                               {utf16(page, true, false), EMPTY_SELECTION},
                                               {utf16(page, false, false), EMPTY_SELECTION}};
  for (const auto& [input, err] : runs) {
    SCOPED_TRACE(input.what);
    const Outcome outcome = run_gaugelens({}, input.text);
    EXPECT_EQ(outcome.err, err);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
  }
  // A byte order named for text with a mark leaves the mark in place.
  const Outcome kept =
      run_script("iconv -f UTF-16LE -t UTF-8 | gaugelens",
                 utf16(text("usage", "kv_cache_usage_perc 0.5\n"), true, true).text);
  EXPECT_EQ(kept.err, "gaugelens: line 1: invalid metric name\n");
  EXPECT_EQ(kept.status, 2);
}

TEST(GuideDocuments, ShortSubstringsPickNeighbours) {
  // What the guide warns of: short substrings reach multimodal caches, a
  // grammar cache and every hit counter.
  const auto names_for = [](const Page& page, const std::string& substring) {
    return selected_names(run_gaugelens({"--match", substring}, page.text).out);
  };
  const auto picks = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  const Page server_b = published("server-b");
  const std::vector<std::string> cache = names_for(server_b, "cache");
  for (const char* neighbour : {"mm_cache_queries_total", "mm_cache_hits_total"})
    EXPECT_TRUE(picks(cache, neighbour)) << neighbour;
  EXPECT_TRUE(picks(names_for(ours("token-pools"), "cache"), "num_grammar_cache_hit_total"));
  EXPECT_EQ(names_for(server_b, "mm_cache"),
            (std::vector<std::string>{"mm_cache_queries_total", "mm_cache_hits_total"}));
  EXPECT_TRUE(picks(names_for(server_b, "hit"), "mm_cache_hits_total"));
}

/// The recipe of the guide's table with the identifier `id`.
Recipe recipe_named(const std::string& id) {
  for (const Recipe& recipe : recipes()) {
    if (recipe.id == id) return recipe;
  }
  ADD_FAILURE() << "no recipe " << id;
  return {};
}

/// The `--match` operands of a command, in order.
std::vector<std::string> operands_of(const std::string& command) {
  std::vector<std::string> operands;
  std::istringstream words(command);
  for (std::string word; words >> word;) {
    if (word == "--match" && words >> word) operands.push_back(word);
  }
  return operands;
}

/// A sample line as the guide's tests tell rows apart: its metric name and
/// its label text as written.
using Row = std::pair<std::string, std::string>;

/// The sample lines of a page. Label values that hold `}` do not occur on
/// the pages whose rows this is used to compare.
std::vector<Row> rows_of_page(const std::string& page) {
  std::vector<Row> rows;
  for (const std::string& line : lines_of(page)) {
    const std::size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::size_t end = line.find_first_of("{ \t", start);
    Row row{line.substr(start, end - start), ""};
    if (end != std::string::npos && line[end] == '{') {
      row.second = line.substr(end, line.find('}', end) - end + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

/// The rows of a table report, its LABELS column unescaped again (the
/// pages compared hold no characters that it escapes but `"` and `\`).
std::vector<Row> rows_of_table(const std::string& out) {
  std::vector<Row> rows;
  for (const std::string& line : lines_of(out)) {
    const std::size_t name = line.find('\t');
    if (name == std::string::npos || line.starts_with("VALUE\t")) continue;
    const std::size_t labels = line.find('\t', name + 1);
    std::string text;
    for (std::size_t i = labels + 1; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      text += line[i];
    }
    rows.emplace_back(line.substr(name + 1, labels - name - 1), text);
  }
  return rows;
}

std::string without_namespace(const std::string& name) {
  return name.substr(name.rfind(':') + 1);
}

TEST(GuideDocuments, OneCommandForEverything) {
  // Every page the tests hold, run through the one command: each sample of
  // a family the guide names is selected, and the only other rows are the
  // ones the guide says come along, `_created` twins and the other label
  // values of the families whose KV meaning is in a label value.
  const Recipe everything = recipe_named("everything");
  const std::vector<std::string> operands = operands_of(everything.command);
  ASSERT_GE(operands.size(), 7U);
  const std::vector<std::string> defaults(operands.begin(), operands.begin() + 7);
  EXPECT_EQ(defaults, (std::vector<std::string>{"kv_cache", "prefix_cache", "kv_block",
                                                "kv_transfer", "cached_tokens",
                                                "prompt_tokens_cached", "prefill_kv_computed"}));
  std::set<std::string> families;
  for (const Recipe& recipe : recipes())
    families.insert(recipe.promised.begin(), recipe.promised.end());
  // The families whose KV rows only a label value tells apart, and those values.
  const std::vector<std::pair<std::string, std::vector<std::string>>> by_label = {
      {"realtime_tokens_total", {"mode=\"prefill_cache\""}},
      {"nv_trt_llm_disaggregated_serving_metrics",
       {"disaggregated_serving_type=\"kv_cache_transfer_ms\""}},
      {"prompt_tokens_by_source_total",
       {"source=\"local_cache_hit\"", "source=\"external_kv_transfer\""}}};
  const auto holds_any = [](const std::string& text, const std::vector<std::string>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](const std::string& part) {
      return text.find(part) != std::string::npos;
    });
  };
  std::set<std::string> neighbours_seen;
  for (const Page& page : all_pages()) {
    SCOPED_TRACE(page.what);
    std::multiset<Row> wanted;
    std::set<std::string> wanted_names;
    std::set<Row> neighbours;
    for (const Row& row : rows_of_page(page.text)) {
      const std::string name = without_namespace(row.first);
      if (name.ends_with("_created")) continue;
      const std::string family = family_of(name, families);
      if (family.empty() && !holds_any(row.first, defaults)) continue;
      const auto labelled = std::find_if(by_label.begin(), by_label.end(),
                                         [&](const auto& entry) { return entry.first == family; });
      if (labelled != by_label.end() && !holds_any(row.second, labelled->second)) {
        neighbours.insert(row);
        continue;
      }
      wanted.insert(row);
      wanted_names.insert(row.first);
    }
    const Outcome outcome = run_script(everything.command, page.text);
    if (wanted.empty() && outcome.status == 2) {
      EXPECT_EQ(outcome.err, EMPTY_SELECTION);
      continue;
    }
    ASSERT_EQ(outcome.err, "");
    ASSERT_EQ(outcome.status, 0);
    std::multiset<Row> selected;
    for (const Row& row : rows_of_table(outcome.out))
      selected.insert(row);
    for (const Row& row : wanted) {
      EXPECT_GE(selected.count(row), wanted.count(row))
          << "not selected: " << row.first << row.second;
    }
    for (const Row& row : selected) {
      if (wanted.count(row) != 0) continue;
      const std::string twin = row.first.substr(0, row.first.size() - 8);
      const bool created_twin =
          row.first.ends_with("_created") &&
          std::any_of(wanted_names.begin(), wanted_names.end(),
                      [&](const std::string& name) { return name.starts_with(twin); });
      if (created_twin) {
        neighbours_seen.insert("_created");
        continue;
      }
      EXPECT_EQ(neighbours.count(row), 1U)
          << "picked, not in the guide: " << row.first << row.second;
      for (const std::string& pair : everything.neighbours) {
        if (row.second.find(pair) != std::string::npos) neighbours_seen.insert(pair);
      }
    }
  }
  // Each neighbour the guide names does come along somewhere.
  std::set<std::string> named(everything.neighbours.begin(), everything.neighbours.end());
  named.insert("_created");
  EXPECT_EQ(neighbours_seen, named);
}

TEST(GuideDocuments, OneCommandHoldsEveryFamily) {
  // Each substring of a family's recipe is in the one command, or holds one
  // of its substrings and so selects no more than it.
  const std::vector<std::string> everything = operands_of(recipe_named("everything").command);
  for (const Recipe& recipe : recipes()) {
    if (!recipe.command.starts_with("gaugelens --match ")) continue;
    for (const std::string& operand : operands_of(recipe.command)) {
      EXPECT_TRUE(std::any_of(everything.begin(), everything.end(),
                              [&](const std::string& substring) {
                                return operand.find(substring) != std::string::npos;
                              }))
          << recipe.id << ": " << operand;
    }
  }
}

/// The lines of `text` between the line `open` and the next line `close`,
/// both compared without their indentation.
std::vector<std::string> lines_between(const std::string& text, const std::string& open,
                                       const std::string& close) {
  std::vector<std::string> inside;
  bool in = false;
  for (const std::string& line : lines_of(text)) {
    const std::size_t start = line.find_first_not_of(' ');
    const std::string trimmed = start == std::string::npos ? "" : line.substr(start);
    if (!in && trimmed == open) {
      in = true;
    } else if (in && trimmed == close) {
      return inside;
    } else if (in) {
      inside.push_back(line);
    }
  }
  ADD_FAILURE() << "no lines between " << open << " and " << close;
  return inside;
}

TEST(GuideDocuments, CompletionsOfferTheOneCommandsSubstrings) {
  // `--match <TAB>` offers the substrings of the one command, in its order:
  // bash the words, zsh and fish each with the same description.
  const std::vector<std::string> operands = operands_of(recipe_named("everything").command);
  const std::string dir = std::string(GAUGELENS_SOURCE_DIR) + "/completions/";

  std::vector<std::string> bash;
  for (const std::string& line :
       lines_between(read_file(dir + "gaugelens.bash"), "local substrings=(", ")")) {
    std::istringstream words(line);
    for (std::string word; words >> word;)
      bash.push_back(word);
  }
  EXPECT_EQ(bash, operands) << "completions/gaugelens.bash";

  std::vector<std::pair<std::string, std::string>> zsh;
  for (std::string line :
       lines_between(read_file(dir + "_gaugelens"), "local -a substrings=(", ")")) {
    line = line.substr(line.find('\'') + 1, line.rfind('\'') - line.find('\'') - 1);
    std::string word;
    std::size_t i = 0;
    for (; i < line.size() && line[i] != ':'; ++i) {
      if (line[i] == '\\') ++i;
      word += line[i];
    }
    zsh.emplace_back(word, line.substr(i + 1));
  }

  std::vector<std::pair<std::string, std::string>> fish;
  const std::string start = "complete -c gaugelens -n __gaugelens_wants_substring -a '";
  for (const std::string& line : lines_of(read_file(dir + "gaugelens.fish"))) {
    if (!line.starts_with(start)) continue;
    const std::size_t word_end = line.find('\'', start.size());
    const std::size_t text = line.find(" -d '", word_end) + 5;
    fish.emplace_back(line.substr(start.size(), word_end - start.size()),
                      line.substr(text, line.rfind('\'') - text));
  }

  EXPECT_EQ(zsh, fish) << "completions/_gaugelens and completions/gaugelens.fish";
  std::vector<std::string> words;
  for (const auto& [word, description] : zsh) {
    words.push_back(word);
    EXPECT_FALSE(description.empty()) << word;
  }
  EXPECT_EQ(words, operands) << "completions/_gaugelens";
}

}  // namespace
}  // namespace gaugelens::testing
