#include "mcp/tools_pool_reports.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_test_fixture.hpp"

namespace vmr::mcp {
namespace {

using testing::b58;
using testing::key;
using testing::kUsdcText;
using testing::kUsdtText;
using vmr::testing::AccountBuilder;
using vmr::testing::CandleFields;
using vmr::testing::fixture_key;
using vmr::testing::pool_account;
using vmr::testing::PoolFields;
using vmr::testing::put_candle;

class PoolReportsTest : public testing::PoolToolTest {
 protected:
  // The reply of a report on `pool`, with `more` members after "address".
  std::string at(ToolHandler tool, const Pubkey& pool, const std::string& more = "") {
    return call(tool, R"({"address":")" + b58(pool) + "\"" + more + "}");
  }
};

// The head of every candle table.
const std::string kCandleTableHead =
    "  #  | Age   | Open       | High       | Low        | Close      | Vol\n"
    "-----+-------+------------+------------+------------+------------+------\n";

// A stable USDC/USDT pool whose current hourly candle (index 5) is written.
AccountBuilder stable_pool() {
  AccountBuilder b = pool_account(PoolFields{.mint0 = key(kUsdcText),
                                             .mint1 = key(kUsdtText),
                                             .amp = 100,
                                             .fee_bps = 4,
                                             .admin_fee = 50,
                                             .balance0 = 1'234'567'890,
                                             .balance1 = 987'654'321,
                                             .lp_supply = 2'222'222'222'222,
                                             .hourly_index = 5});
  put_candle(b, false, 5,
             CandleFields{.open = 1'000'000,
                          .high_delta = 2'000,
                          .low_delta = 1'500,
                          .close_delta = -500,
                          .volume = 12});
  return b;
}

TEST_F(PoolReportsTest, GetPoolReportsAStablePoolWithItsLatestCandle) {
  const Pubkey pool = fixture_key(0x61);
  preload(pool, stable_pool().bytes());
  EXPECT_EQ(at(tool_get_pool, pool),
            "Pool: " + b58(pool) +
                "\nType: Stable\n\n"
                "Token 0: USDC (mint: " +
                std::string(kUsdcText) +
                ")\n"
                "Token 1: USDT (mint: " +
                std::string(kUsdtText) +
                ")\n\n"
                "Balances:\n"
                "  USDC: 1234.567890 (1234567890 raw)\n"
                "  USDT: 987.654321 (987654321 raw)\n"
                "  LP Supply: 2222.222222 (2222222222222 raw)\n\n"
                "Parameters:\n"
                "  Amplification: 100\n"
                "  Swap Fee: 4 bps (0.04%)\n"
                "  Admin Fee: 50%\n"
                "  Paused: no\n\n"
                "Trading Stats:\n"
                "  Total Trades: 7\n"
                "  Trade Sum: 77\n"
                "  Price Range: 900000 - 1100000 (scaled 1e6)\n\n"
                "Admin:\n"
                "  Authority: " +
                b58(fixture_key(1)) + "\n  LP Mint: " + b58(fixture_key(6)) +
                "\n  Bump: 254\n"
                "\nLatest Hourly Candle:\n"
                "  Open: 1000000  High: 1002000  Low: 998500  Close: 999500\n"
                "  Volume: 12\n");
}

TEST_F(PoolReportsTest, GetPoolOfAPausedVolatilePoolWithoutCurrentCandleEndsAtTheBump) {
  const Pubkey pool = fixture_key(0x62);
  // Unknown mints: symbols token0 / token1, 9 decimals. A candle in another slot does not count.
  AccountBuilder b =
      pool_account(PoolFields{.amp = 1, .fee_bps = 30, .paused = 1, .hourly_index = 3});
  put_candle(b, false, 4, CandleFields{.open = 5, .volume = 1});
  preload(pool, b.bytes());
  const std::string text = at(tool_get_pool, pool);
  EXPECT_TRUE(text.starts_with(
      "Pool: " + b58(pool) + "\nType: Volatile\n\nToken 0: token0 (mint: " + b58(fixture_key(2)) +
      ")\nToken 1: token1 (mint: " + b58(fixture_key(3)) + ")\n\nBalances:\n  token0: 1.000000 "))
      << text;
  EXPECT_NE(text.find("  token1: 2.000000 (2000000000 raw)\n  LP Supply: 3.000000 (3000000000 "
                      "raw)\n\nParameters:\n  Amplification: 1\n  Swap Fee: 30 bps (0.30%)\n"
                      "  Admin Fee: 50%\n  Paused: YES\n\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n  Bump: 254\n")) << text;

  // An hourly index past the ring names no candle.
  AccountBuilder outside = pool_account(PoolFields{.hourly_index = 24});
  put_candle(outside, false, 0, CandleFields{.open = 9, .volume = 1});
  preload(pool, outside.bytes());
  EXPECT_TRUE(at(tool_get_pool, pool).ends_with("\n  Bump: 254\n"));
}

TEST_F(PoolReportsTest, GetPoolStatsReportsCountersAndIndices) {
  const Pubkey pool = fixture_key(0x63);
  preload(pool, pool_account(PoolFields{.mint0 = key(kUsdcText)}).bytes());
  const std::string other = b58(fixture_key(3));  // unknown: the mint text is its symbol
  EXPECT_EQ(at(tool_get_pool_stats, pool), "Pool Stats: " + b58(pool) + "\nPair: USDC/" + other +
                                               " (Stable)\n\n"
                                               "Trading Activity:\n"
                                               "  Trade Count: 7\n"
                                               "  Trade Sum:   77\n"
                                               "  Trade Max:   1100000 (scaled 1e6)\n"
                                               "  Trade Min:   900000 (scaled 1e6)\n\n"
                                               "Current State:\n"
                                               "  Amplification: 100\n"
                                               "  Fee: 4 bps (0.04%)\n"
                                               "  Balance USDC: 1000.000000 (1000000000 raw)\n"
                                               "  Balance " +
                                               other +
                                               ": 2.000000 (2000000000 raw)\n\n"
                                               "Volume Tracking:\n"
                                               "  Vol Token0: 5000\n"
                                               "  Vol Token1: 6000\n\n"
                                               "Candle Indices:\n"
                                               "  Hourly idx: 5\n"
                                               "  Daily idx:  2\n"
                                               "  Hour slot:  480000\n"
                                               "  Day slot:   20000");
}

TEST_F(PoolReportsTest, GetPoolTwapAveragesTheClosesOfTheChosenRing) {
  const Pubkey pool = fixture_key(0x64);
  AccountBuilder b = pool_account(PoolFields{.mint0 = key(kUsdcText), .mint1 = key(kUsdtText)});
  put_candle(b, false, 0, CandleFields{.open = 1'000'000, .close_delta = 1'000});
  put_candle(b, false, 7, CandleFields{.open = 1'002'000, .close_delta = -2'000});
  put_candle(b, true, 1, CandleFields{.open = 2'500'000, .close_delta = 500});
  preload(pool, b.bytes());
  const std::string head = "TWAP for " + b58(pool) + "\nWindow: ";
  const std::string tail = "\n\n(Price is average close from candle data, scaled from 1e6)";
  // (1001000 + 1000000) / 2 = 1000500.
  const std::string hourly =
      head + "Hourly (24h)\nPair: USDC/USDT\n\nTWAP Price: 1.000500 USDT/USDC" + tail;
  EXPECT_EQ(at(tool_get_pool_twap, pool), hourly);
  EXPECT_EQ(at(tool_get_pool_twap, pool, R"(,"window":"weekly")"), hourly);
  EXPECT_EQ(at(tool_get_pool_twap, pool, R"(,"window":"daily")"),
            head + "Daily (7d)\nPair: USDC/USDT\n\nTWAP Price: 2.500500 USDT/USDC" + tail);

  const Pubkey empty = fixture_key(0x65);
  preload(empty, pool_account().bytes());
  const std::string mint0 = b58(fixture_key(2)), mint1 = b58(fixture_key(3));
  EXPECT_EQ(at(tool_get_pool_twap, empty),
            "TWAP for " + b58(empty) + "\nWindow: Hourly (24h)\nPair: " + mint0 + "/" + mint1 +
                "\n\nTWAP Price: 0.000000 " + mint1 + "/" + mint0 + tail);
}

TEST_F(PoolReportsTest, GetPoolCandlesListsTheRingOldestFirst) {
  const Pubkey pool = fixture_key(0x66);
  AccountBuilder b = pool_account(PoolFields{.hourly_index = 5});
  put_candle(b, false, 6, CandleFields{.open = 1'000'000, .high_delta = 10, .volume = 2});
  put_candle(b, false, 23, CandleFields{.open = 0, .volume = 7});  // listed: volume only
  // A falling close past 0 stops at 0; a high past u32 stops at its top.
  put_candle(b, false, 2,
             CandleFields{.open = 50'000, .low_delta = 60'000, .close_delta = -30'000});
  put_candle(b, false, 3,
             CandleFields{.open = 50'000, .low_delta = 100, .close_delta = -32'768, .volume = 1});
  put_candle(b, false, 4, CandleFields{.open = 4'294'967'000, .high_delta = 1'000, .volume = 9});
  put_candle(b, false, 5, CandleFields{.open = 2'000'000, .close_delta = 300, .volume = 1});
  preload(pool, b.bytes());
  EXPECT_EQ(at(tool_get_pool_candles, pool),
            "Hourly Candles for " + b58(pool) + "\n(oldest first, current idx=5)\n\n" +
                kCandleTableHead +
                "  6  | 23h   |    1000000 |    1000010 |    1000000 |    1000000 | 2\n"
                " 23  | 6h    |          0 |          0 |          0 |          0 | 7\n"
                "  2  | 3h    |      50000 |      50000 |          0 |      20000 | 0\n"
                "  3  | 2h    |      50000 |      50000 |      49900 |      17232 | 1\n"
                "  4  | 1h    | 4294967000 | 4294967295 | 4294967000 | 4294967000 | 9\n"
                "  5  | now   |    2000000 |    2000000 |    2000000 |    2000300 | 1\n"
                "\n6 non-empty candle(s). Prices scaled 1e6, volume in 1e9 units.\n");

  // The daily ring, with the lowest close a delta can give.
  AccountBuilder falling = pool_account(PoolFields{.daily_index = 0});
  put_candle(falling, true, 0, CandleFields{.open = 20'000, .close_delta = -32'768});
  preload(pool, falling.bytes());
  EXPECT_EQ(at(tool_get_pool_candles, pool, R"(,"period":"daily")"),
            "Daily Candles for " + b58(pool) + "\n(oldest first, current idx=0)\n\n" +
                kCandleTableHead +
                "  0  | now   |      20000 |      20000 |      20000 |          0 | 0\n"
                "\n1 non-empty candle(s). Prices scaled 1e6, volume in 1e9 units.\n");
}

TEST_F(PoolReportsTest, GetPoolCandlesOfAFreshPoolSaysSo) {
  const Pubkey pool = fixture_key(0x67);
  preload(pool, pool_account(PoolFields{.daily_index = 6}).bytes());
  EXPECT_EQ(at(tool_get_pool_candles, pool, R"(,"period":"daily")"),
            "Daily Candles for " + b58(pool) + "\n(oldest first, current idx=6)\n\n" +
                kCandleTableHead + "\nNo candle data recorded yet.\n");
}

TEST_F(PoolReportsTest, GetPoolCandlesTakesTheRingPositionInAByte) {
  // Index 250 of the daily ring: positions (251 + k) mod 256, then mod 7, which wraps to 0 after
  // 255 and so lists slots 0 and 1 twice and never reaches 4 and 5.
  const Pubkey pool = fixture_key(0x68);
  AccountBuilder b = pool_account(PoolFields{.daily_index = 250});
  for (size_t s = 0; s < 7; ++s) {
    put_candle(b, true, s, CandleFields{.open = static_cast<uint32_t>(100 + s), .volume = 1});
  }
  preload(pool, b.bytes());
  EXPECT_EQ(at(tool_get_pool_candles, pool, R"(,"period":"daily")"),
            "Daily Candles for " + b58(pool) + "\n(oldest first, current idx=250)\n\n" +
                kCandleTableHead +
                "  6  | 244d  |        106 |        106 |        106 |        106 | 1\n"
                "  0  | 250d  |        100 |        100 |        100 |        100 | 1\n"
                "  1  | 249d  |        101 |        101 |        101 |        101 | 1\n"
                "  2  | 248d  |        102 |        102 |        102 |        102 | 1\n"
                "  3  | 247d  |        103 |        103 |        103 |        103 | 1\n"
                "  0  | 250d  |        100 |        100 |        100 |        100 | 1\n"
                "  1  | 249d  |        101 |        101 |        101 |        101 | 1\n"
                "\n7 non-empty candle(s). Prices scaled 1e6, volume in 1e9 units.\n");
}

TEST_F(PoolReportsTest, ConfigurationBlocksAreReported) {
  const Pubkey pool = fixture_key(0x69);
  AccountBuilder b = pool_account();
  b.u8(vmr::testing::kPoolCbEnabledAt, 1)
      .u8(417, 0)
      .u16(418, 250)
      .u16(420, 5)
      .u32(424, 100)
      .u32(428, 200)
      .u32(432, 300)
      .u32(436, 1'234'567)
      .u32(440, 999);
  b.u8(vmr::testing::kPoolRlEnabledAt, 1).u64(456, 0).u32(464, 40).u32(468, 12).u64(472, 5'000);
  b.u8(vmr::testing::kPoolOracleEnabledAt, 0).u32(484, 60).u32(488, 80);
  b.key(vmr::testing::kPoolOracle0At, fixture_key(0x70));
  // Oracle 1's 32 bytes run into the first hourly candle; only the 20 inside the block count.
  b.fill(vmr::testing::kPoolOracle1At, 32, 0x71);
  preload(pool, b.bytes());

  EXPECT_EQ(at(tool_get_pool_circuit_breaker, pool),
            "Circuit Breaker Config: " + b58(pool) +
                "\n\n"
                "  Enabled:           YES\n"
                "  Triggered:         no\n"
                "  Price Dev:         250 bps (2.5%)\n"
                "  Volume Multiplier: 5x\n"
                "  Cooldown Slots:    100\n"
                "  Auto-Resume Slots: 200\n"
                "  Triggered Slot:    300\n"
                "  Last Price:        1234567 (scaled 1e6)\n"
                "  Avg Volume:        999");
  EXPECT_EQ(at(tool_get_pool_rate_limit, pool), "Rate Limit Config: " + b58(pool) +
                                                    "\n\n"
                                                    "  Enabled:          YES\n"
                                                    "  Max Volume/Epoch: 0 (unlimited)\n"
                                                    "  Max Swaps/Epoch:  40\n"
                                                    "  Current Epoch:    12\n"
                                                    "  Epoch Volume:     5000\n\n"
                                                    "Epoch duration: ~750 slots (~5 minutes)");
  Pubkey oracle1{};
  for (size_t i = 0; i < 20; ++i) oracle1.bytes[i] = 0x71;
  const std::string note =
      "\n\nNote: Oracle addresses are Pyth or Switchboard price feed accounts.\n"
      "Oracle 1 field partially extends beyond bloom[128] boundary.";
  EXPECT_EQ(at(tool_get_pool_oracle, pool), "Oracle Config: " + b58(pool) +
                                                "\n\n"
                                                "  Enabled:        no\n"
                                                "  Max Staleness:  60 seconds\n"
                                                "  Max Deviation:  80 bps (0.8%)\n"
                                                "  Oracle 0:       " +
                                                b58(fixture_key(0x70)) +
                                                "\n  Oracle 1:       " + b58(oracle1) + note);

  // Unset: zero keys, unlimited swaps.
  const Pubkey bare = fixture_key(0x6a);
  preload(bare, pool_account().bytes());
  EXPECT_NE(at(tool_get_pool_rate_limit, bare)
                .find("  Max Volume/Epoch: 0 (unlimited)\n  Max Swaps/Epoch:  0 (unlimited)\n"),
            std::string::npos);
  EXPECT_EQ(at(tool_get_pool_oracle, bare),
            "Oracle Config: " + b58(bare) +
                "\n\n  Enabled:        no\n  Max Staleness:  0 seconds\n"
                "  Max Deviation:  0 bps (0.0%)\n  Oracle 0:       " +
                std::string(32, '1') + " (not set)\n  Oracle 1:       (not set or zero-padded)" +
                note);
}

TEST_F(PoolReportsTest, GetPoolAuthorityShowsPendingTransferAndAmpChange) {
  const Pubkey pool = fixture_key(0x6b);
  const std::string common = "\n  LP Mint:       " + b58(fixture_key(6)) +
                             "\n  Token0 Vault:  " + b58(fixture_key(4)) +
                             "\n  Token1 Vault:  " + b58(fixture_key(5)) +
                             "\n\n  Bump:    254\n  V0 Bump: 253\n  V1 Bump: 252\n  LP Bump: 251";
  preload(pool, pool_account().bytes());
  EXPECT_EQ(at(tool_get_pool_authority, pool),
            "Pool Authority Info: " + b58(pool) +
                "\n\n  Authority:         " + b58(fixture_key(1)) +
                "\n  Pending Authority: (none)\n  Pending Auth Time: 0\n  Paused:            no\n" +
                common);

  AccountBuilder b = pool_account(PoolFields{.paused = 1, .pending_authority = fixture_key(0x0c)});
  b.i64(352, -5).u64(360, 400).i64(368, 1'700'000'500);
  preload(pool, b.bytes());
  EXPECT_EQ(at(tool_get_pool_authority, pool),
            "Pool Authority Info: " + b58(pool) + "\n\n  Authority:         " +
                b58(fixture_key(1)) + "\n  Pending Authority: " + b58(fixture_key(0x0c)) +
                "\n  Pending Auth Time: -5\n  Paused:            YES\n" + common +
                "\n\nAmp Change:\n  Pending Amp:  400\n  Commit Time:  1700000500\n"
                "  Ramp Start:   1700000000\n  Ramp End:     1700086400\n  Target Amp:   200");
  // A commit time alone also shows the section.
  AccountBuilder t = pool_account();
  t.i64(368, 1);
  preload(pool, t.bytes());
  EXPECT_NE(at(tool_get_pool_authority, pool).find("\n\nAmp Change:\n  Pending Amp:  0\n"),
            std::string::npos);
}

TEST_F(PoolReportsTest, EveryReportAnswersReadFailuresAsText) {
  const Pubkey pool = fixture_key(0x6c), small = fixture_key(0x6d), zeros = fixture_key(0x6e),
               foreign = fixture_key(0x6f), absent = fixture_key(0x7f);
  preload(pool, pool_account().bytes());
  preload(small, pool_account().resize(1023).bytes());
  preload(zeros, std::vector<uint8_t>(1024, 0));
  // Pool bytes under another owner are no pool of the program.
  preload(foreign, pool_account().bytes(), kSystemProgramId);

  struct Tool {
    std::string name;
    ToolHandler handler;
    bool overview;  // get_pool and get_pool_stats: the longer texts
    bool bare_invalid;
  };
  const std::vector<Tool> tools = {
      {"get_pool", tool_get_pool, true, true},
      {"get_pool_stats", tool_get_pool_stats, true, false},
      {"get_pool_twap", tool_get_pool_twap, false, false},
      {"get_pool_candles", tool_get_pool_candles, false, false},
      {"get_pool_circuit_breaker", tool_get_pool_circuit_breaker, false, false},
      {"get_pool_rate_limit", tool_get_pool_rate_limit, false, false},
      {"get_pool_oracle", tool_get_pool_oracle, false, false},
      {"get_pool_authority", tool_get_pool_authority, false, false},
  };
  for (const auto& t : tools) {
    SCOPED_TRACE(t.name);
    const std::string too_small = t.overview
                                      ? "Account data too small for a pool (need 1024 bytes)."
                                      : "Account data too small for a pool.";
    const std::string not_pool = t.overview ? "Failed to parse pool data (invalid discriminator?)."
                                            : "Failed to parse pool data.";
    EXPECT_EQ(call(t.handler, ""), "Missing required parameter: address");
    EXPECT_EQ(call(t.handler, R"({"address":7})"), "Missing required parameter: address");
    EXPECT_EQ(call(t.handler, R"({"address":"0OIl"})"),
              t.bare_invalid ? "Invalid pool address."
                             : "Invalid pool address: <not an address: 4 characters>");
    EXPECT_EQ(at(t.handler, absent), "Pool not found: " + b58(absent));
    EXPECT_EQ(at(t.handler, small), too_small);
    EXPECT_EQ(at(t.handler, zeros), not_pool);
    EXPECT_EQ(at(t.handler, foreign), not_pool);
    fail_next("getAccountInfo");
    EXPECT_EQ(at(t.handler, pool), "Failed to fetch pool data from RPC.");
    EXPECT_TRUE(at(t.handler, pool).find(b58(pool)) != std::string::npos);
  }
  // The read asks for no commitment.
  at(tool_get_pool, pool);
  const std::string request = node_.last_request();
  EXPECT_NE(request.find("getAccountInfo"), std::string::npos);
  EXPECT_EQ(request.find("commitment"), std::string::npos) << request;
}

TEST_F(PoolReportsTest, PoolsOfAnotherProgramIdAreNotRead) {
  // The server under another program id refuses the default program's pool.
  const Pubkey pool = fixture_key(0x6c);
  preload(pool, pool_account().bytes());
  const McpEndpoint other{"localhost", node_.url(), fixture_key(0x99)};
  const Json args = Json::parse(R"({"address":")" + b58(pool) + "\"}");
  EXPECT_EQ(tool_get_pool_rate_limit(other, &args).value(), "Failed to parse pool data.");
}

}  // namespace
}  // namespace vmr::mcp
