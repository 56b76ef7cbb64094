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

// Each listing tool, the arguments it is called with, the account bytes it lists, and how its
// reply counts what it found.
struct ListingCase {
  const char* name;
  ToolHandler tool;
  std::string arguments;
  std::vector<uint8_t> bytes;
  std::string count;
};

std::vector<ListingCase> listing_cases(const Pubkey& wallet) {
  return {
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
}

TEST_F(ListingToolTest, EntriesOfAnotherProgramAreNeitherListedNorCounted) {
  const Pubkey program = default_program_id();
  const Pubkey mine = fixture_key(0xD1), other = fixture_key(0xD2), token = fixture_key(0xD3);
  for (const ListingCase& c : listing_cases(fixture_key(0x44))) {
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

// A listing whose reply holds account data that is not base64 was not read: every listing tool
// refuses, marked as an error, and shows nothing of that reply, never an empty or short list.
TEST_F(ListingToolTest, DataThatIsNotBase64IsAFailedRead) {
  const Pubkey program = default_program_id();
  const Pubkey mine = fixture_key(0xD1), damaged = fixture_key(0xD4);
  std::vector<ListingCase> cases = listing_cases(fixture_key(0x44));
  cases.push_back(
      {"find_pool", tool_find_pool,
       R"({"mint0":")" + b58(fixture_key(0x11)) + R"(","mint1":")" + b58(fixture_key(0x12)) + "\"}",
       vmr::testing::pool_account().bytes(), "Found 1 pool(s)."});
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = listed_account_json(damaged, program, c.bytes);
    const size_t data = bad.find(R"("data":[")") + 9;
    bad.replace(data, bad.find('"', data) - data, "@@@@");
    node_.admin("faults",
                program_accounts_reply_fault({listed_account_json(mine, program, c.bytes), bad}));
    const ToolReply reply = reply_of(c.tool, c.arguments, program);
    EXPECT_TRUE(reply.is_error) << reply.text;
    EXPECT_EQ(reply.text.find(b58(mine)), std::string::npos) << reply.text;
    EXPECT_EQ(reply.text.find(c.count), std::string::npos) << reply.text;
  }
}

}  // namespace
}  // namespace vmr::mcp
