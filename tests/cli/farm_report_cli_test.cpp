// `vmr farm` dispatch and its read-only reports against the local node: list, show and positions
// with their exact lines, the APR cell and its "N/A" cases, and every refusal.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/farm_fixture.hpp"
#include "support/cli_case.hpp"
#include "support/node_accounts.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Runs the farm command against a local node and compares what it prints. A test preloads farm and
// position accounts first, then calls run_farm and checks the exit status and the text; most
// refusals go through tables handed to expect_cli_case. Because the order of rows is the node's
// own, most listings are checked by their end, the presence of each row and the total length,
// which leaves no room for an extra line. The large listing compares sorted rows instead.
constexpr std::string_view kUsageFirstLines = "USAGE:\n    vmr farm <subcommand> [options]\n\n";
constexpr std::string_view kUsageLastLine = "    vmr farm claim-unlocked <farm>\n";

constexpr std::string_view kListHeader =
    "Farm Address                                  | Pool                                          "
    "| Staked         | APR\n"
    "----------------------------------------------+-----------------------------------------------"
    "+----------------+-------\n";

// Holds the addresses and expected rows of three sample farms. The row builders repeat the numbers
// of preload_three_farms by hand, so a change to one needs the same change in the other.
class FarmReportCli : public FarmFixture {
 protected:
  const Pubkey farm_a = fixture_key(0xC1), farm_b = fixture_key(0xC2), farm_c = fixture_key(0xC3);
  // Farms A and B share pool_x and C has pool_y to itself; the filter test relies on this split.
  const Pubkey pool_x = fixture_key(0xD1), pool_y = fixture_key(0xD2);
  const Pubkey mint = fixture_key(0xD3);

  // Farm A: 1.0% (1,000 a second over 3,153.6 LP); B: no rate; C: on another pool, nothing staked.
  void preload_three_farms() {
    // 1,000 a second over a year of 31,536,000 seconds is 31,536,000,000, or 1% of the
    // 3,153,600,000,000 staked. Divided by 1e9 the stake prints as 3153.6000. The last three
    // numbers are start, end and last update.
    preload_farm(farm_a, {pool_x, mint, 1'000, 3'153'600'000'000, 9, 1'700'000'000, 1'800'000'000,
                          1'750'000'000});
    // Two different reasons for N/A: here the rate is 0 with 2.5 staked, while the next farm has a
    // rate but a stake of 0 to divide by.
    preload_farm(farm_b, {pool_x, mint, 0, 2'500'000'000, 0, 1, 2, 3});
    preload_farm(farm_c, {pool_y, mint, 7, 0, 0, 1, 2, 3});
  }
  std::string row_a() const {
    return b58(farm_a) + " | " + b58(pool_x) + " |      3153.6000 | 1.0%\n";
  }
  std::string row_b() const {
    return b58(farm_b) + " | " + b58(pool_x) + " |         2.5000 | N/A\n";
  }
  std::string row_c() const {
    return b58(farm_c) + " | " + b58(pool_y) + " |         0.0000 | N/A\n";
  }
};

TEST_F(FarmReportCli, DispatchAndUsage) {
  // The first element spells out its type because the compiler cannot deduce the type of the list
  // from elements like {"help"}.
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"help"}, {"--help"}}) {
    SCOPED_TRACE(args_trace(words));
    VmrRun r = run_farm(words);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.err.starts_with(kUsageFirstLines)) << r.err;
    EXPECT_TRUE(r.err.ends_with(kUsageLastLine)) << r.err;
    EXPECT_NE(r.err.find("    daemon [args]          Start automated farming daemon\n"
                         "        See: velmor-daemon --help for daemon options\n"),
              std::string::npos);
  }
  VmrRun r = run_farm({"harvest"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with(std::string("Unknown farm subcommand: harvest\n") +
                                std::string(kUsageFirstLines)))
      << r.err;
  EXPECT_NE(r.err.find("error: InvalidArgument"), std::string::npos);
  // Subcommand words are matched exactly.
  EXPECT_EQ(run_farm({"List"}).exit_code, 1);
}

TEST_F(FarmReportCli, ListsEveryFarmWithItsApr) {
  preload_three_farms();
  VmrRun r = run_farm({"list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The line says mainnet although the rows come from the local node: --rpc-url changes the
  // address asked, not the network's name.
  const std::string start = "Fetching farms from mainnet...\n\n" + std::string(kListHeader);
  EXPECT_TRUE(r.err.starts_with(start)) << r.err;
  for (const std::string& row : {row_a(), row_b(), row_c()}) {
    EXPECT_NE(r.err.find(row), std::string::npos) << row << r.err;
  }
  EXPECT_TRUE(r.err.ends_with("\nFound 3 farm(s)\n")) << r.err;
  // The searches above would miss a row printed twice or one that does not belong; the total
  // length catches both.
  EXPECT_EQ(r.err.size(), start.size() + row_a().size() + row_b().size() + row_c().size() +
                              std::string("\nFound 3 farm(s)\n").size());
}

// 5,000 farms, rows enough for several of the listing spool's 128 KiB blocks to go through its
// file: every row is printed once, with the count; nothing of the reply is held (the memory at
// 50,000 is the benchmark's to measure, the rows and counts are this test's).
TEST_F(FarmReportCli, ListsFiveThousandFarms) {
  constexpr uint32_t kFarms = 5'000;
  std::vector<std::string> accounts;
  std::vector<std::string> want;
  accounts.reserve(kFarms);
  want.reserve(kFarms);
  for (uint32_t i = 0; i < kFarms; ++i) {
    Pubkey address = fixture_key(0xE0), pool = fixture_key(0xE1);
    for (size_t k = 0; k < 4; ++k) {
      // Writes i in little-endian order, so the 5,000 addresses differ: i = 300 is 0x12C and gives
      // the bytes 0x2C, 0x01, 0, 0. The pool takes i % 97, here 9, so the farms share 97 pools.
      address.bytes[k] = static_cast<uint8_t>(i >> (8 * k));
      pool.bytes[k] = static_cast<uint8_t>((i % 97) >> (8 * k));
    }
    // uint64_t{i} widens before the multiplication, which would wrap in 32 bits from i = 4,295 on.
    // The stake grows by 0.0010 a farm, so i = 300 prints 0.3000, and the rate of 0 makes the APR
    // N/A.
    FarmFields f{pool, mint, 0, uint64_t{i} * 1'000'000, 0, 1, 2, 3};
    accounts.push_back(node_account_json(address, default_program_id(), farm_account(f).bytes()));
    want.push_back(fmt::format("{} | {} | {:>14.4f} | N/A", b58(address), b58(pool),
                               static_cast<double>(f.total_staked) / 1e9));
  }
  node_.admin("accounts", node_accounts_json(accounts));

  VmrRun r = run_farm({"list"});
  ASSERT_EQ(r.exit_code, 0) << r.err.substr(0, 2000);
  const std::string start = "Fetching farms from mainnet...\n\n" + std::string(kListHeader);
  const std::string end = "\nFound 5000 farm(s)\n";
  ASSERT_TRUE(r.err.starts_with(start)) << r.err.substr(0, 2000);
  ASSERT_TRUE(r.err.ends_with(end));
  std::vector<std::string> got;
  std::string_view rows(r.err);
  rows = rows.substr(start.size(), rows.size() - start.size() - end.size());
  for (size_t at = 0; at < rows.size();) {
    const size_t eol = rows.find('\n', at);
    // Has to stop the test: with eol at npos, the step eol + 1 would wrap to 0 and the loop would
    // start over.
    ASSERT_NE(eol, std::string_view::npos);
    got.emplace_back(rows.substr(at, eol - at));
    at = eol + 1;
  }
  // The node lists in an order of its own: the rows compare as sets.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got.size(), size_t{kFarms});
  // Repeated rows count here: one row printed twice and another lost would keep the number at
  // 5,000 but fail this comparison.
  EXPECT_TRUE(got == want);
}

TEST_F(FarmReportCli, ListFiltersByPool) {
  preload_three_farms();
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> rows;
    std::string found;
  };
  // A later --pool replaces an earlier one even when it is no key: pool_x followed by '0OIl' lists
  // three farms, not the two of pool_x. The mint is a valid key that the farms carry as reward
  // mint, so finding 0 farms shows that the filter compares the pool.
  const std::vector<Case> cases = {
      {{"list", "--pool", b58(pool_y)}, {row_c()}, "\nFound 1 farm(s)\n"},
      // The last --pool wins.
      {{"list", "--pool", b58(pool_y), "--pool", b58(pool_x)},
       {row_a(), row_b()},
       "\nFound 2 farm(s)\n"},
      // A value that is no key switches the filter off.
      {{"list", "--pool", "not-a-key"}, {row_a(), row_b(), row_c()}, "\nFound 3 farm(s)\n"},
      {{"list", "--pool", b58(pool_x), "--pool", "0OIl"},
       {row_a(), row_b(), row_c()},
       "\nFound 3 farm(s)\n"},
      // A pool without farms prints the header and no row.
      {{"list", "--pool", b58(mint)}, {}, "\nFound 0 farm(s)\n"},
      // --pool without a value is no filter.
      {{"list", "--pool"}, {row_a(), row_b(), row_c()}, "\nFound 3 farm(s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    VmrRun r = run_farm(c.words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t expected_size = std::string("Fetching farms from mainnet...\n\n").size() +
                           kListHeader.size() + c.found.size();
    for (const std::string& row : c.rows) {
      EXPECT_NE(r.err.find(row), std::string::npos) << row << r.err;
      expected_size += row.size();
    }
    EXPECT_TRUE(r.err.ends_with(c.found)) << r.err;
    EXPECT_EQ(r.err.size(), expected_size) << r.err;
  }
}

TEST_F(FarmReportCli, ListWithoutFarmsAndWithoutANode) {
  // Positions and pools are not farms.
  preload_position(fixture_key(0xC9), {});
  VmrRun r = run_farm({"list"});
  EXPECT_EQ(r.exit_code, 0);
  // With no farms on the node a sentence replaces the table, whereas a filter that matches nothing
  // still prints the header and 'Found 0 farm(s)'.
  EXPECT_EQ(r.err, "Fetching farms from mainnet...\n\nNo farms found.\n");

  VmrRun down = run_vmr({"--rpc-url", "http://127.0.0.1:1", "farm", "list"});
  EXPECT_EQ(down.exit_code, 2) << down.err;
  EXPECT_NE(down.err.find("Error fetching farms: error."), std::string::npos) << down.err;
}

TEST_F(FarmReportCli, ShowPrintsTheFarm) {
  preload_three_farms();
  VmrRun r = run_farm({"show", b58(farm_a)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "=== FARM DETAILS ===\n"
            "Address:       " +
                b58(farm_a) +
                "\n"
                "Pool:          " +
                b58(pool_x) +
                "\n"
                "Reward Mint:   " +
                b58(mint) +
                "\n"
                "\n"
                "Reward Rate:   1000 per second\n"
                "Total Staked:  3153600000000 (3153.6000 tokens)\n"
                "Start Time:    1700000000\n"
                "End Time:      1800000000\n"
                "Last Update:   1750000000\n"
                "\n"
                "Estimated APR: 1.00%\n");
  // No rate, or nothing staked: no estimate at all.
  for (const Pubkey& farm_key : {farm_b, farm_c}) {
    // farm_b has no rate and farm_c no stake. The estimate line is then left out, where the list
    // would show N/A, so Last Update ends the output.
    VmrRun no_apr = run_farm({"show", b58(farm_key)});
    EXPECT_EQ(no_apr.exit_code, 0);
    EXPECT_TRUE(no_apr.err.ends_with("Last Update:   3\n")) << no_apr.err;
    EXPECT_EQ(no_apr.err.find("APR"), std::string::npos);
  }
  // The show line has no upper cap (the list shows N/A from 1000% on).
  preload_farm(farm_b, {pool_x, mint, 10, 31'536'000, 0, 1, 2, 3});
  // 10 a second over 31,536,000 seconds is 315,360,000, ten times the 31,536,000 staked, hence
  // 1000%. The preload above replaces the earlier farm_b, which had no rate.
  EXPECT_TRUE(run_farm({"show", b58(farm_b)}).err.ends_with("\nEstimated APR: 1000.00%\n"));
}

TEST_F(FarmReportCli, ShowRefusals) {
  const Pubkey bad_magic = fixture_key(0xB1), short_farm = fixture_key(0xB2),
               foreign = fixture_key(0xB3);
  preload(bad_magic, default_program_id(), farm_account().text(0, "FARMSWAX").bytes());
  preload(short_farm, default_program_id(), farm_account().resize(119).bytes());
  // The bytes are those of a proper farm, so the owner is the one reason to refuse it. 'Pool:'
  // must be absent: no field of such an account is printed.
  preload(foreign, kTokenProgramId, farm_account().bytes());
  // farm_a is not preloaded in this test, which makes it the missing account. That has an exit
  // status of its own, 3, apart from refusals with 1.
  const std::vector<CliCase> cases = {
      {{"farm", "show"},
       {},
       1,
       {"Error: Farm address required\nUsage: vmr farm show <address>\n",
        "error: MissingArgument"}},
      {{"farm", "show", "0OIl"},
       {},
       1,
       {"Error: Invalid farm address: <not an address: 4 characters>\n", "InvalidAddress"}},
      {{"farm", "show", b58(farm_a)},
       {},
       3,
       {"Farm not found: " + b58(farm_a) + "\n", "error: AccountNotFound"}},
      {{"farm", "show", b58(bad_magic)},
       {},
       1,
       {"Error parsing farm data: error.InvalidDiscriminator\n", "error: InvalidArgument"}},
      {{"farm", "show", b58(short_farm)},
       {},
       1,
       {"Error parsing farm data: error.InvalidDataSize\n"}},
      {{"farm", "show", b58(foreign)},
       {},
       1,
       {"Error: Account " + b58(foreign) + " is not owned by the program " + program + "\n"},
       {"Pool:"}},
  };
  // Copied because the node's address is added to the arguments. It goes in front, since a global
  // flag has to stand before the command word.
  for (CliCase c : cases) {
    c.args.insert(c.args.begin(), {"--rpc-url", node_.url()});
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c, run_vmr_in_process);
  }
  VmrRun down = run_vmr({"--rpc-url", "http://127.0.0.1:1", "farm", "show", b58(farm_a)});
  EXPECT_EQ(down.exit_code, 2);
  EXPECT_NE(down.err.find("Error fetching farm: error."), std::string::npos) << down.err;
}

TEST_F(FarmReportCli, PositionsOfOneWallet) {
  const Pubkey wallet = fixture_key(0xE1), other = fixture_key(0xE2);
  const Pubkey pos1 = fixture_key(0xE3), pos2 = fixture_key(0xE4), pos3 = fixture_key(0xE5);
  // The third number is the stake, printed as 1.5000. An emptied position such as pos2 still gets
  // a row.
  preload_position(pos1, {farm_a, wallet, 1'500'000'000, 3, 0});
  preload_position(pos2, {farm_b, wallet, 0, 0, 1'900'000'000});
  preload_position(pos3, {farm_c, other, 7'000'000'000, 0, 0});
  // A farm with the same owner bytes at offset 40 is not a position.
  preload_farm(farm_c, {pool_x, wallet, 1, 1, 0, 1, 2, 3});

  // The farm preloaded above carries the wallet as its reward mint, so a match on those bytes
  // alone would bring in a third row.
  VmrRun r = run_farm({"positions", b58(wallet)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string head =
      "Fetching farming positions for " + b58(wallet) +
      "...\n\n"
      "Farm                                          | Staked         | Pending Rewards\n"
      "----------------------------------------------+----------------+----------------\n";
  // The rewards cell is the same text for both positions, although the last two numbers in their
  // accounts differ.
  const std::string row1 = b58(farm_a) + " |         1.5000 | (query farm)\n";
  const std::string row2 = b58(farm_b) + " |         0.0000 | (query farm)\n";
  const std::string tail = "\nFound 2 position(s)\n";
  EXPECT_TRUE(r.err.starts_with(head)) << r.err;
  EXPECT_NE(r.err.find(row1), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(row2), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(tail));
  EXPECT_EQ(r.err.size(), head.size() + row1.size() + row2.size() + tail.size()) << r.err;

  // farm_a is a valid key that stands in pos1 as the farm, so finding nothing shows that positions
  // are matched by owner. No match is still a success.
  VmrRun none = run_farm({"positions", b58(farm_a)});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.err, "Fetching farming positions for " + b58(farm_a) +
                          "...\n\nNo farming positions found for this wallet.\n");

  const std::vector<CliCase> refusals = {
      {{"farm", "positions"},
       {},
       1,
       {"Error: Wallet address required\nUsage: vmr farm positions <wallet>\n", "MissingArgument"}},
      {{"farm", "positions", "wallet?"},
       {},
       1,
       {"Error: Invalid wallet address: <not an address: 7 characters>\n", "error: InvalidAddress"},
       {"Fetching"}},
      {{"--rpc-url", "http://127.0.0.1:1", "farm", "positions", b58(wallet)},
       {},
       2,
       {"Error fetching positions: error."}},
  };
  for (CliCase c : refusals) {
    // The last case brings its own --rpc-url for a port that does not answer, so the node's
    // address is added just where the arguments begin with the command word. Reading args[0] needs
    // a non-empty list.
    if (c.args[0] == "farm") c.args.insert(c.args.begin(), {"--rpc-url", node_.url()});
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c, run_vmr_in_process);
  }
}

}  // namespace
}  // namespace vmr::testing
