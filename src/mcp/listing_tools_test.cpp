// The listing tools against a node that puts accounts of other programs into its replies: each
// lists and counts only the accounts of the program it reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_farm.hpp"
#include "mcp/tools_lottery.hpp"
#include "mcp/tools_migrate.hpp"
#include "mcp/tools_pool_discovery.hpp"
#include "mcp/tools_pool_test_fixture.hpp"
#include "mcp/tools_registry.hpp"

namespace vmr::mcp {
namespace {

using testing::b58;
using vmr::testing::fixture_key;
using vmr::testing::listed_account_json;
using vmr::testing::program_accounts_reply_fault;

using ListingToolTest = testing::PoolToolTest;

TEST_F(ListingToolTest, EntriesOfAnotherProgramAreNeitherListedNorCounted) {
  const Pubkey program = default_program_id();
  const Pubkey mine = fixture_key(0xD1), other = fixture_key(0xD2), token = fixture_key(0xD3);
  const Pubkey wallet = fixture_key(0x44);
  struct Case {
    const char* name;
    ToolHandler tool;
    std::string arguments;
    std::vector<uint8_t> bytes;
    std::string count;  // how the reply counts what it found
  };
  const std::vector<Case> cases = {
      {"list_pools", tool_list_pools, "", vmr::testing::pool_account().bytes(),
       "Velmor Pools (1 total, showing top 1)\n"},
      {"list_npools", tool_list_npools, "", vmr::testing::npool_account().bytes(), "(1 found)\n"},
      {"list_farms", tool_list_farms, "", vmr::testing::farm_account().bytes(), "(1 found)\n"},
      {"get_farm_positions", tool_get_farm_positions, R"({"wallet":")" + b58(wallet) + "\"}",
       vmr::testing::user_farm_account({.owner = wallet}).bytes(), "(1 found)\n"},
      {"list_lotteries", tool_list_lotteries, "", vmr::testing::lottery_ext_account().bytes(),
       "(1 found)\n"},
      {"list_migrations", tool_list_migrations, "", vmr::testing::migration_pool_account().bytes(),
       "(1 found)\n"},
      {"list_registered_pools", tool_list_registered_pools, "",
       vmr::testing::AccountBuilder(128).magic("REGISTRY").bytes(), "(1 account(s) found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.admin("faults", program_accounts_reply_fault(
                              {listed_account_json(other, fixture_key(0x99), c.bytes),
                               listed_account_json(mine, program, c.bytes),
                               listed_account_json(token, kTokenProgramId, c.bytes)}));
    const std::string reply = call(c.tool, c.arguments, program);
    EXPECT_NE(reply.find(c.count), std::string::npos) << reply;
    EXPECT_NE(reply.find(b58(mine)), std::string::npos) << reply;
    EXPECT_EQ(reply.find(b58(other)), std::string::npos) << reply;
    EXPECT_EQ(reply.find(b58(token)), std::string::npos) << reply;
  }
}

}  // namespace
}  // namespace vmr::mcp
