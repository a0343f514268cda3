/*
 * Compares the whole output of render_table, byte for byte, with hand-written text. Samples are
 * built directly as name, labels, value, while rows print the value first.
 */
#include "report/table_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaugelens {
namespace {

// Spelled out byte for byte, the em dash as its three bytes: a slip in the
// header's text, or a row that loses its empty third column, fails here.
TEST(RenderTable, OneSampleWithoutLabelsGivesTheHeaderAndOneRow) {
  const std::vector<Sample> samples = {{"kv_block_free", "", "12"}};
  EXPECT_EQ(render_table(samples),
            "KV/cache metric snapshot \xE2\x80\x94 raw producer units\n"
            "VALUE\tMETRIC\tLABELS\n"
            "12\tkv_block_free\t\n");
}

// Values are copied as text, so 007 and 1.5e3 must not be normalised as numbers. Identical samples
// each keep their row, and {} stays distinct from empty labels.
TEST(RenderTable, RowsKeepOrderAndRawText) {
  const std::vector<Sample> samples = {
      {"server:kv_cache_usage_perc", "{model=\"m\",engine=\"0\"}", "0.25"},
      {"engine_prefix_cache_hits_total", "", "1.5e3"},
      {"kv_block_free", "{pool=\"a\\\"b\"}", "-Inf"},
      {"kv_block_free", "{}", "007"},
      {"kv_block_free", "{}", "007"},
  };
  // Escaping adds a backslash before each quote and each backslash, so the label bytes a\"b become
  // a\\\"b.
  EXPECT_EQ(render_table(samples), std::string(TABLE_HEADER) +
                                       "0.25\tserver:kv_cache_usage_perc\t"
                                       "{model=\\\"m\\\",engine=\\\"0\\\"}\n"
                                       "1.5e3\tengine_prefix_cache_hits_total\t\n"
                                       "-Inf\tkv_block_free\t{pool=\\\"a\\\\\\\"b\\\"}\n"
                                       "007\tkv_block_free\t{}\n"
                                       "007\tkv_block_free\t{}\n");
}

TEST(RenderTable, LabelsStayOnOneLine) {
  const std::vector<Sample> samples = {
      {"kv", "{a=\"x\ty\",b=\"\xC2\xA0\xE2\x80\x8B\",c=\"r\xC3\xA9sum\xC3\xA9 \"}", "1"}};
  EXPECT_EQ(
      render_table(samples),
      std::string(TABLE_HEADER) +
          "1\tkv\t{a=\\\"x\\ty\\\",b=\\\"\\u{a0}\\u{200b}\\\",c=\\\"r\xC3\xA9sum\xC3\xA9 \\\"}\n");
}

}  // namespace
}  // namespace gaugelens
