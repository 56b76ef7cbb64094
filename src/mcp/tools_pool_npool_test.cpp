#include "mcp/tools_pool_npool.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "mcp/tools_pool_test_fixture.hpp"
#include "support/text_forms.hpp"

namespace vmr::mcp {
namespace {

using testing::b58;
using vmr::testing::fixture_key;
using vmr::testing::le_hex;
using vmr::testing::LoggedAccount;
using vmr::testing::npool_account;
using vmr::testing::NPoolFields;

class NPoolToolTest : public testing::PoolToolTest {
 protected:
  void SetUp() override {
    PoolToolTest::SetUp();
    restart();
  }
  // A fresh node holding the 3-token pool, the signer funded again.
  void restart() {
    node_.reset();
    signer_ = funded_signer();
    preload(pool_, npool_account().bytes());
  }
  std::string send(ToolHandler tool, Json args) {
    if (!args.contains("keypair")) args["keypair"] = signer_.path;
    return call(tool, args.dump());
  }
  std::string user(uint8_t mint_tag) {
    return b58(derive_ata(signer_.key, fixture_key(mint_tag), kTokenProgramId).value());
  }
  // The 3-token fixture pool's accounts of the liquidity tools.
  std::vector<LoggedAccount> liquidity_accounts() {
    return {{b58(pool_), "w"},
            {b58(fixture_key(0x40)), "w"},
            {b58(fixture_key(0x41)), "w"},
            {b58(fixture_key(0x42)), "w"},
            {b58(fixture_key(9)), "w"},
            {user(0x20), "w"},
            {user(0x21), "w"},
            {user(0x22), "w"},
            {user(9), "w"},
            {b58(signer_.key), "sw"},
            {b58(kTokenProgramId), "-"}};
  }

  const Pubkey pool_ = fixture_key(0x88);
  SignerFile signer_;
};

TEST_F(NPoolToolTest, CreateNpoolReadsTheRentAndUsesThePoolBuilder) {
  const Pubkey a = fixture_key(0x51), b = fixture_key(0x52);
  const Pubkey mints[] = {a, b};
  const auto npool = derive_npool_pda(default_program_id(), mints).value();
  // The rent-exempt minimum of the 2,048-byte pool account as the node states it.
  const uint64_t rent = rpc_get_min_rent_exemption(RpcClient{node_.url()}, 2048).value();
  for (const Json& list : {Json(b58(a) + ", " + b58(b)), Json::array({b58(a), b58(b)})}) {
    SCOPED_TRACE(list.dump());
    restart();
    const std::string reply = send(tool_create_npool, {{"mints", list}, {"amp", 100}});
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED\n\nSignature: ")) << reply;
    const auto ix = only_landed();
    EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(npool.address), "w"},
                                                       {b58(a), "-"},
                                                       {b58(b), "-"},
                                                       {b58(signer_.key), "sw"},
                                                       {b58(kSystemProgramId), "-"}}));
    EXPECT_EQ(ix.data,
              "1b7cc7e5bc33c927" + le_hex(100) + "02" + le_hex(npool.bump, 1) + le_hex(rent));
  }
}

// A swap out of a token the pool holds none of would receive nothing: refused before signing,
// whatever minimum the call names.
TEST_F(NPoolToolTest, SwapNpoolOutOfAnEmptySideIsRefused) {
  auto pool = npool_account();
  pool.u64(624 + 8 * 2, 0);  // token 2's balance
  preload(pool_, pool.bytes());
  for (const Json& min_out : {Json(), Json(5)}) {
    SCOPED_TRACE(min_out.dump());
    Json args = {{"pool", b58(pool_)}, {"from_index", 0}, {"to_index", 2}, {"amount", 500}};
    if (!min_out.is_null()) args["min_out"] = min_out;
    EXPECT_EQ(send(tool_swap_npool, args),
              "Error: this swap would receive nothing (quote 0); nothing was sent");
  }
  EXPECT_TRUE(landed().empty());
  EXPECT_TRUE(send(tool_swap_npool,
                   {{"pool", b58(pool_)}, {"from_index", 2}, {"to_index", 0}, {"amount", 5}})
                  .starts_with("Transaction CONFIRMED"));
}

TEST_F(NPoolToolTest, SwapNpoolSendsIndicesAsBytes) {
  // Equal indices are the program's to refuse.
  EXPECT_TRUE(send(tool_swap_npool, {{"pool", b58(pool_)},
                                     {"from_index", 2},
                                     {"to_index", 2},
                                     {"amount", 500},
                                     {"min_out", 450}})
                  .starts_with("Transaction CONFIRMED"));
  auto ix = only_landed();
  EXPECT_EQ(ix.accounts, (std::vector<LoggedAccount>{{b58(pool_), "w"},
                                                     {b58(fixture_key(0x42)), "w"},
                                                     {b58(fixture_key(0x42)), "w"},
                                                     {user(0x22), "w"},
                                                     {user(0x22), "w"},
                                                     {b58(signer_.key), "sw"},
                                                     {b58(kTokenProgramId), "-"}}));
  EXPECT_EQ(ix.data,
            "f8e5d9b2c7e3a8f1"
            "0202" +
                le_hex(500) + le_hex(450));

  restart();
  EXPECT_TRUE(send(tool_swap_npool,
                   {{"pool", b58(pool_)}, {"from_index", 0}, {"to_index", 1}, {"amount", 7}})
                  .starts_with("Transaction CONFIRMED"));
  ix = only_landed();
  EXPECT_EQ(ix.accounts[1].pubkey, b58(fixture_key(0x40)));
  EXPECT_EQ(ix.accounts[4].pubkey, user(0x21));
  // No minimum named: the one unit a nonzero quote always keeps.
  EXPECT_EQ(ix.data,
            "f8e5d9b2c7e3a8f1"
            "0001" +
                le_hex(7) + le_hex(1));
}

TEST_F(NPoolToolTest, LiquidityToolsTakeTextOrArrays) {
  struct Case {
    std::string name;
    ToolHandler tool;
    Json args;
    std::string data;
  };
  const std::vector<Case> cases = {
      {"add, text",
       tool_add_liquidity_npool,
       {{"amounts", "10, 20,30"}, {"min_lp", 5}},
       "f6e4b9d1c8a2f7e3" + le_hex(10) + le_hex(20) + le_hex(30) + le_hex(5)},
      {"add, array",
       tool_add_liquidity_npool,
       {{"amounts", {1, "2", 3}}},
       "f6e4b9d1c8a2f7e3" + le_hex(1) + le_hex(2) + le_hex(3) + le_hex(0)},
      {"remove, no minimums",
       tool_remove_liquidity_npool,
       {{"lp_amount", 900}},
       "b4e1d9c7a5e2f8b3" + le_hex(900) + le_hex(0) + le_hex(0) + le_hex(0)},
      {"remove, text minimums",
       tool_remove_liquidity_npool,
       {{"lp_amount", 900}, {"min_amounts", "10,20,30"}},
       "b4e1d9c7a5e2f8b3" + le_hex(900) + le_hex(10) + le_hex(20) + le_hex(30)},
      {"remove, short array",
       tool_remove_liquidity_npool,
       {{"lp_amount", 1}, {"min_amounts", {4, 5}}},
       "b4e1d9c7a5e2f8b3" + le_hex(1) + le_hex(4) + le_hex(5) + le_hex(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    Json args = c.args;
    args["pool"] = b58(pool_);
    const std::string reply = send(c.tool, args);
    EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED")) << reply;
    const auto ix = only_landed();
    EXPECT_EQ(ix.accounts, liquidity_accounts());
    EXPECT_EQ(ix.data, c.data);
  }
}

TEST_F(NPoolToolTest, NineAmountsOnAnEightTokenPoolSendEight) {
  preload(pool_, npool_account(NPoolFields{.n_tokens = 8}).bytes());
  const std::string reply =
      send(tool_add_liquidity_npool, {{"pool", b58(pool_)}, {"amounts", "1,2,3,4,5,6,7,8,9"}});
  EXPECT_TRUE(reply.starts_with("Transaction CONFIRMED")) << reply;
  const auto ix = only_landed();
  EXPECT_EQ(ix.accounts.size(), 21u);
  std::string data = "f6e4b9d1c8a2f7e3";
  for (uint64_t i = 1; i <= 8; ++i) data += le_hex(i);
  EXPECT_EQ(ix.data, data + le_hex(0));
}

TEST_F(NPoolToolTest, RefusalsReplyTheirTexts) {
  const std::string pool = b58(pool_);
  std::vector<std::string> nine;
  for (uint8_t i = 0; i < 8; ++i) nine.push_back(b58(fixture_key(0x60 + i)));
  nine.push_back("not-a-key");
  const Pubkey tiny = fixture_key(0x89), wrong = fixture_key(0x8a), wide = fixture_key(0x8b);
  preload(tiny, std::vector<uint8_t>(100, 0));
  preload(wrong, std::vector<uint8_t>(2048, 0));
  preload(wide, npool_account(NPoolFields{.n_tokens = 9}).bytes());
  struct Case {
    ToolHandler tool;
    Json args;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {tool_create_npool,
       {{"amp", 1}},
       "Missing required parameter: mints (comma-separated mint addresses)"},
      {tool_create_npool,
       {{"mints", 5}, {"amp", 1}},
       "Missing required parameter: mints (comma-separated mint addresses)"},
      {tool_create_npool, {{"mints", pool}}, "Missing required parameter: amp"},
      {tool_create_npool, {{"mints", pool}, {"amp", 0}}, "Amp must be between 1 and 100000."},
      {tool_create_npool,
       {{"mints", pool}, {"amp", 1}, {"keypair", "/nonexistent/k.json"}},
       "Failed to load keypair. Provide 'keypair' path or set VELMOR_KEYPAIR."},
      {tool_create_npool, {{"mints", nine}, {"amp", 1}}, "Maximum 8 tokens per N-pool."},
      {tool_create_npool,
       {{"mints", pool + ", zz0"}, {"amp", 1}},
       "Invalid mint address: <not an address: 3 characters>"},
      {tool_create_npool,
       {{"mints", pool + ","}, {"amp", 1}},
       "Invalid mint address: <not an address: 0 characters>"},
      {tool_create_npool, {{"mints", pool}, {"amp", 1}}, "Need at least 2 token mints."},
      {tool_swap_npool,
       {{"pool", pool}, {"to_index", 1}, {"amount", 1}},
       "Missing required parameter: from_index"},
      {tool_swap_npool,
       {{"pool", pool}, {"from_index", 0}, {"to_index", 1}, {"amount", 0}},
       "Amount must be positive."},
      {tool_swap_npool,
       {{"pool", pool}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}, {"min_out", -1}},
       "min_out must be non-negative."},
      {tool_swap_npool,
       {{"pool", pool}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}, {"keypair", "/no"}},
       "Failed to load keypair."},
      {tool_swap_npool,
       {{"pool", "0"}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}},
       "Invalid pool address."},
      {tool_swap_npool,
       {{"pool", b58(fixture_key(0x99))}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}},
       "N-pool not found."},
      {tool_swap_npool,
       {{"pool", b58(tiny)}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}},
       "Account too small for N-pool."},
      {tool_swap_npool,
       {{"pool", b58(wrong)}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}},
       "Failed to parse N-pool data."},
      {tool_swap_npool,
       {{"pool", b58(wide)}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}},
       "Failed to parse N-pool data."},
      {tool_swap_npool,
       {{"pool", pool}, {"from_index", 0}, {"to_index", 3}, {"amount", 1}},
       "Token indices out of range."},
      {tool_swap_npool,
       {{"pool", pool}, {"from_index", -1}, {"to_index", 0}, {"amount", 1}},
       "Token indices out of range."},
      {tool_add_liquidity_npool,
       {{"pool", pool}},
       "Missing required parameter: amounts (comma-separated)"},
      {tool_add_liquidity_npool,
       {{"pool", pool}, {"amounts", "1,2,3"}, {"min_lp", -1}},
       "min_lp must be non-negative."},
      {tool_add_liquidity_npool, {{"pool", pool}, {"amounts", "1, x ,3"}}, "Invalid amount: x"},
      {tool_add_liquidity_npool, {{"pool", pool}, {"amounts", {1, -2, 3}}}, "Invalid amount: -2"},
      // An item is shown as every echoed word is: a key, a phrase or a password never, and
      // nothing raw.
      {tool_add_liquidity_npool,
       {{"pool", pool}, {"amounts", {"1", base58_encode(std::vector<uint8_t>(64, 7)), "3"}}},
       "Invalid amount: <a key: not shown>"},
      {tool_add_liquidity_npool,
       {{"pool", pool},
        {"amounts",
         {"legal winner thank year wave sausage worth useful legal winner thank yellow"}}},
       "Invalid amount: <a key: not shown>"},
      {tool_add_liquidity_npool,
       {{"pool", pool}, {"amounts", {"https://u:SECRET@h.example/", "2", "3"}}},
       "Invalid amount: https://***@h.example/"},
      {tool_add_liquidity_npool,
       {{"pool", pool},
        {"amounts",
         {"1",
          "\x1b]0;T\x07\xe2\x80\xae"
          "5",
          "3"}}},
       "Invalid amount: \\x1b]0;T\\x07\\xe2\\x80\\xae5"},
      {tool_add_liquidity_npool,
       {{"pool", pool}, {"amounts", "1,2"}},
       "Expected 3 amounts for 3-token pool, got 2."},
      {tool_add_liquidity_npool,
       {{"pool", b58(tiny)}, {"amounts", "1,2"}},
       "Failed to parse N-pool data."},
      {tool_remove_liquidity_npool, {{"pool", pool}}, "Missing required parameter: lp_amount"},
      {tool_remove_liquidity_npool,
       {{"pool", pool}, {"lp_amount", 0}},
       "LP amount must be positive."},
      {tool_remove_liquidity_npool,
       {{"pool", pool}, {"lp_amount", 1}, {"min_amounts", "10,x,30"}},
       "Invalid minimum amount: x"},
      {tool_remove_liquidity_npool,
       {{"pool", pool},
        {"lp_amount", 1},
        {"min_amounts", {"10", "x" + base58_encode(std::vector<uint8_t>(64, 9))}}},
       "Invalid minimum amount: <a key: not shown>"},
      {tool_remove_liquidity_npool,
       {{"pool", pool},
        {"lp_amount", 1},
        {"min_amounts",
         {"\xe2\x80\xae"
          "1"}}},
       "Invalid minimum amount: \\xe2\\x80\\xae1"},
      {tool_remove_liquidity_npool,
       {{"pool", pool}, {"lp_amount", 1}, {"min_amounts", 10}},
       "min_amounts must be comma-separated amounts or an array of amounts."},
      {tool_remove_liquidity_npool,
       {{"pool", pool}, {"lp_amount", 1}, {"dry_run", "true"}},
       format_not_boolean("dry_run")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(send(c.tool, c.args), c.reply);
  }
  EXPECT_EQ(vmr::testing::parse_node_log(node_.log()).size(), 0u);

  fail_next("getAccountInfo");
  EXPECT_EQ(
      send(tool_swap_npool, {{"pool", pool}, {"from_index", 0}, {"to_index", 1}, {"amount", 1}}),
      "Failed to fetch N-pool from RPC.");
  fail_next("getMinimumBalanceForRentExemption");
  EXPECT_EQ(send(tool_create_npool, {{"mints", pool + "," + b58(tiny)}, {"amp", 1}}),
            "Could not read the rent-exempt minimum for the pool account.");
}

TEST_F(NPoolToolTest, DryRunSimulatesOnly) {
  const std::string reply = send(tool_remove_liquidity_npool,
                                 {{"pool", b58(pool_)}, {"lp_amount", 5}, {"dry_run", true}});
  EXPECT_TRUE(reply.starts_with("Simulation: WOULD SUCCEED\n")) << reply;
  EXPECT_TRUE(landed().empty());
}

}  // namespace
}  // namespace vmr::mcp
