// Every listing command against a node that lies: a listing that holds accounts of other programs
// next to the program's own, and replies that are no JSON-RPC at all (text, an HTML page, an empty
// body, HTTP 401 and 404).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/json_util.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

class ListingsCli : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }

  VmrRun vmr(const std::vector<std::string>& words) {
    std::vector<std::string> args = {"--rpc-url", node_.url()};
    args.insert(args.end(), words.begin(), words.end());
    return run_vmr_in_process(args);
  }
  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data) {
    node_.admin("accounts", node_accounts_json({node_account_json(address, owner, data)}));
  }

  LocalNode& node_ = LocalNode::instance();
};

// The node lists one account of the listed kind under the program and the same bytes under two
// other owners: each command shows and counts the program's alone.
TEST_F(ListingsCli, OnlyTheProgramsOwnAccountsAreListed) {
  const Pubkey mine = fixture_key(0xD1), other = fixture_key(0xD2), token = fixture_key(0xD3);
  const Pubkey wallet = fixture_key(0x44);
  // lp-positions values the pools whose LP token the wallet holds: it holds both.
  PoolFields mine_pool, other_pool;
  mine_pool.lp_mint = fixture_key(0x61);
  other_pool.lp_mint = fixture_key(0x62);
  for (const Pubkey& lp : {mine_pool.lp_mint, other_pool.lp_mint}) {
    const Pubkey ata = derive_ata(wallet, lp, kTokenProgramId).value();
    preload(ata, kTokenProgramId, spl_token_account(lp, wallet, 1'000'000).bytes());
  }

  struct Case {
    std::vector<std::string> words;
    std::vector<uint8_t> mine, other;  // the bytes under the program, and under the others
    std::string count;                 // the line that counts what was listed
  };
  const std::vector<Case> cases = {
      {{"pool", "list"}, pool_account().bytes(), pool_account().bytes(), "Showing 1 of 1 pools\n"},
      {{"farm", "list"}, farm_account().bytes(), farm_account().bytes(), "\nFound 1 farm(s)\n"},
      {{"lottery", "list"},
       lottery_account().bytes(),
       lottery_account().bytes(),
       "Found 1 lottery/lotteries:\n"},
      {{"migrate", "list"},
       migration_pool_account().bytes(),
       migration_pool_account().bytes(),
       "Found 1 migration pool(s)\n"},
      {{"orderbook", "list"},
       orderbook_account(1, {{}}).bytes(),
       orderbook_account(1, {{}}).bytes(),
       "\n1 orderbooks (1 with orders, 1 total active orders)\n"},
      {{"wallet", "lp-positions", b58(wallet)},
       pool_account(mine_pool).bytes(),
       pool_account(other_pool).bytes(),
       "\nTotal LP positions: 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    node_.admin("faults", program_accounts_reply_fault(
                              {listed_account_json(other, fixture_key(0x99), c.other),
                               listed_account_json(mine, default_program_id(), c.mine),
                               listed_account_json(token, kTokenProgramId, c.other)}));
    VmrRun r = vmr(c.words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_NE(all.find(c.count), std::string::npos) << all;
    EXPECT_NE(all.find(b58(mine)), std::string::npos) << all;
    EXPECT_EQ(all.find(b58(other)), std::string::npos) << all;
    EXPECT_EQ(all.find(b58(token)), std::string::npos) << all;
  }
}

// Whatever the listing, a node that does not answer as a JSON-RPC node ends it as a network
// failure (exit 2), with the command's own failure line naming the reply's error.
TEST_F(ListingsCli, GarbageFromTheNodeIsANetworkFailure) {
  struct Command {
    std::vector<std::string> words;
    std::string method;     // the read the garbage answers
    std::string line;       // the command's failure line, "{}" standing for the read's error
    std::string own_error;  // the command's own error when it names a network failure itself
  };
  const std::vector<Command> commands = {
      {{"pool", "list"}, "getProgramAccounts", "", ""},
      {{"farm", "list"}, "getProgramAccounts", "Error fetching farms: error.{}\n", "RpcError"},
      {{"lottery", "list"},
       "getProgramAccounts",
       "Error fetching lotteries: error.{}\n",
       "RpcError"},
      {{"migrate", "list"},
       "getProgramAccounts",
       "Error fetching migration pools: error.{}\n",
       "RpcError"},
      {{"orderbook", "list"},
       "getProgramAccounts",
       "Error: Failed to fetch orderbooks from RPC\n",
       "RpcError"},
      {{"registry", "list", "--registry", b58(fixture_key(0x51))},
       "getAccountInfo",
       "Error: Failed to fetch registry: error.{}\n",
       ""},
      {{"vpool", "list"}, "getAccountInfo", "Error fetching global PDA: error.{}\n", ""},
      {{"wallet", "lp-positions", b58(fixture_key(0x44))},
       "getProgramAccounts",
       "Error discovering LP positions: error.{}\n",
       ""},
  };
  struct Reply {
    const char* name;
    int status;
    std::string body;
    std::string error;  // what the read fails with
  };
  const std::vector<Reply> replies = {
      {"text", 200, "not json", "RpcError"},
      {"html page", 200, "<html><body>502 Bad Gateway</body></html>", "RpcError"},
      {"empty body", 200, "", "RpcError"},
      {"401 with a JSON-RPC body", 401,
       R"({"jsonrpc":"2.0","error":{"code":-32001,"message":"unauthorized"},"id":1})", "HttpError"},
      {"404 html page", 404, "<html><body>Not Found</body></html>", "HttpError"},
  };
  for (const Command& c : commands) {
    for (const Reply& reply : replies) {
      SCOPED_TRACE(c.words[0] + " " + c.words[1] + ", " + reply.name);
      node_.reset();
      const Json fault = {
          {"method", c.method}, {"count", 3}, {"status", reply.status}, {"body", reply.body}};
      node_.admin("faults", fault.dump());
      VmrRun r = vmr(c.words);
      EXPECT_EQ(r.exit_code, 2) << r.err;
      std::string line = c.line;
      if (auto at = line.find("{}"); at != std::string::npos) line.replace(at, 2, reply.error);
      EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
      const std::string error = c.own_error.empty() ? reply.error : c.own_error;
      EXPECT_TRUE(r.err.ends_with("error: " + error + "\n")) << r.err;
      for (const char* wrong : {"ParseError", "NoResult", "AccountNotFound", "InvalidArgument"}) {
        EXPECT_EQ(r.err.find(wrong), std::string::npos) << wrong << "\n" << r.err;
      }
    }
  }
}

// A listing whose reply holds account data that is not base64 was not read: each command ends as
// a network failure (exit 2), as for data of another kind, and lists nothing, never "none found".
TEST_F(ListingsCli, DataThatIsNotBase64IsANetworkFailure) {
  const Pubkey mine = fixture_key(0xD1), damaged = fixture_key(0xD4);
  struct Case {
    std::vector<std::string> words;
    std::vector<uint8_t> bytes;
    std::string error;  // the command's last line names it
  };
  const std::vector<Case> cases = {
      {{"pool", "list"}, pool_account().bytes(), "BadResponse"},
      {{"farm", "list"}, farm_account().bytes(), "RpcError"},
      {{"lottery", "list"}, lottery_account().bytes(), "RpcError"},
      {{"migrate", "list"}, migration_pool_account().bytes(), "RpcError"},
      {{"orderbook", "list"}, orderbook_account(1, {{}}).bytes(), "RpcError"},
      {{"wallet", "lp-positions", b58(fixture_key(0x44))}, pool_account().bytes(), "BadResponse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1]);
    std::string bad = listed_account_json(damaged, default_program_id(), c.bytes);
    const size_t data = bad.find(R"("data":[")") + 9;
    bad.replace(data, bad.find('"', data) - data, "@@@@");
    node_.admin("faults", program_accounts_reply_fault(
                              {listed_account_json(mine, default_program_id(), c.bytes), bad}));
    VmrRun r = vmr(c.words);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_TRUE(r.err.ends_with("error: " + c.error + "\n")) << r.err;
    const std::string all = r.out + r.err;
    EXPECT_EQ(all.find(b58(mine)), std::string::npos) << all;
    EXPECT_EQ(all.find("No pools found"), std::string::npos) << all;
  }
}

}  // namespace
}  // namespace vmr::testing
