// The slippage readers: only whole basis points from 0 to 10000 pass, typed as basis points or as
// a percentage of at most two decimals.
#include "core/slippage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vmr {
namespace {

// Both readers of basis points are checked on each row, so is_slippage_bps cannot drift from
// parse_slippage_bps.
TEST(Slippage, BasisPointsAreDigitsUpToTheWhole) {
  struct Row {
    std::string text;
    std::optional<uint64_t> bps;
  };
  // Five digits is the longest run read: 00050 still passes as 50, while 10001 is read and then
  // refused by the cap. The 20-digit row is 2^64 + 50, which wrapping 64-bit arithmetic would take
  // for 50.
  const std::vector<Row> rows = {
      {"0", 0},
      {"50", 50},
      {"10000", 10000},
      {"00050", 50},
      {"10001", {}},
      {"20000", {}},
      {"0.1", {}},
      {"-1", {}},
      {"+50", {}},
      {"abc", {}},
      {"50bps", {}},
      {"0.5%", {}},
      {"1e2", {}},
      {"5_0", {}},
      {"", {}},
      {" 50", {}},
      {"18446744073709551666", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_slippage_bps(row.text), row.bps);
    EXPECT_EQ(is_slippage_bps(row.text), row.bps.has_value());
  }
}

TEST(Slippage, PercentagesAreWholeBasisPoints) {
  struct Row {
    std::string text;
    std::optional<uint64_t> bps;
  };
  // A single decimal counts tenths, so 0.5 gives 5 * 10 = 50. An empty side counts as 0, so "2."
  // is 200, but a lone dot has no digit and is refused.
  const std::vector<Row> rows = {
      {"0.5", 50},        {"1", 100},     {"0", 0},     {"100", 10000},    {"2.25", 225},
      {".1", 10},         {"2.", 200},    {"0.01", 1},  {"100.00", 10000}, {"0.005", {}},
      {"0.00000019", {}}, {"100.01", {}}, {"101", {}},  {"-0.5", {}},      {"+1", {}},
      {".", {}},          {"", {}},       {"1e-1", {}}, {"nan", {}},       {"0.5%", {}},
      {"1.2.3", {}},      {"1..", {}},    {"1,5", {}},  {"999999", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_slippage_percent_bps(row.text), row.bps);
  }
}

}  // namespace
}  // namespace vmr
