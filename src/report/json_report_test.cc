/*
 * Compares whole rendered documents byte for byte, which pins key order, commas, escapes and the
 * final line feed.
 */
#include "report/json_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gaugelens {
namespace {

const std::string OPENING = R"({"schema_version":1,"source_format":"prometheus","samples":[)";

TEST(RenderJsonReport, ObjectsInOrderWithFixedKeys) {
  // The same name twice must give two objects, in input order. The samples supply only raw text,
  // so the values are parsed from it: 1.5e3 becomes 1500, -Inf becomes null, and -0 keeps its
  // sign.
  const std::vector<Sample> samples = {
      {"kv_cache_usage_perc", "{engine=\"0\",model=\"a\\\"b\"}", "0.25"},
      {"prefix_cache_hits_total", "", "1.5e3"},
      {"kv_block_free", "", "-Inf"},
      {"kv_block_free", "{path=\"C:\\\\tmp\",tab=\"\t\"}", "-0"},
  };
  EXPECT_EQ(
      render_json_report(samples),
      OPENING +
          R"({"name":"kv_cache_usage_perc","labels":"{engine=\"0\",model=\"a\\\"b\"}","value":0.25,"raw_value":"0.25"},)"
          R"({"name":"prefix_cache_hits_total","labels":"","value":1500,"raw_value":"1.5e3"},)"
          R"({"name":"kv_block_free","labels":"","value":null,"raw_value":"-Inf"},)"
          R"({"name":"kv_block_free","labels":"{path=\"C:\\\\tmp\",tab=\"\u0009\"}","value":-0,"raw_value":"-0"}]})"
          "\n");
}

TEST(RenderJsonReport, SingleSampleHasNoComma) {
  // 1e21 comes out as one digit and 21 zeros, since the number text has no exponent form.
  const std::vector<Sample> samples = {{"kv", "", "1e21"}};
  EXPECT_EQ(render_json_report(samples),
            OPENING +
                R"({"name":"kv","labels":"","value":1000000000000000000000,"raw_value":"1e21"}]})"
                "\n");
}

}  // namespace
}  // namespace gaugelens
