// The trade workers against the local node: every refusal of the single swap, a BUY with its exact
// amount and minimum, an empty-reserve pool, a failed send, and two- and three-hop routes with
// their token-account creations, amounts and minimums as the node recorded them.
#include "tui/trade/trade_workers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/quote.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/node_log.hpp"
#include "support/scoped_env.hpp"
#include "support/text_forms.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/trade/route_search.hpp"

namespace vmr::tui {
namespace {

using testing::fixture_key;
using testing::LoggedAccount;
using testing::LoggedInstruction;
using testing::PoolFields;

// Most single-swap tests store their pool at this address, so adding another there replaces the
// fields of the one before it.
const Pubkey kWorkerPool = fixture_key(0xB0);

// Calls the workers directly on the test's thread, with no starter involved: select fills the form
// as the starter would leave it, the worker runs to its end, and the test then reads the form, the
// event log and the node's record. No second thread exists, so the form is read and written here
// without the state lock; code that goes through the pool map or the event log still takes it,
// because those calls ask for it.
class TradeWorkers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The node is one instance shared by all tests, and expect_same compares the whole list of
    // landed instructions, so whatever an earlier test left there has to go first.
    node_.reset();
    // The send engine's polls cost no time.
    app_->seams.sleeper = [](uint64_t) {};
    // UiState holds a plain pointer; the AppState stays owned by app_. The workers take their lock
    // through this pointer, so it has to be set before one runs.
    ui_.app = app_.get();
    // The network's own URL leads nowhere: the workers must use the URL the application uses.
    app_->rpc_url = node_.url();
    // A fixed seed gives the same key pair in every run, and with it the same token accounts in
    // the expected instructions.
    std::array<uint8_t, 32> seed{};
    seed.fill(0x3C);
    auto kp = keypair_from_seed(seed);
    ASSERT_TRUE(kp);
    ui_.signer = Signer{*kp, kp->public_key};
    ui_.has_signer = true;
    // The signer is also the fee payer of the workers' transactions and the payer for created
    // token accounts, so it needs lamports: 10,000,000,000 of them are 10 SOL.
    node_.admin("airdrop", R"({"address":")" + to_base58(user()) + R"(","lamports":10000000000})");
  }

  const Pubkey& user() const { return ui_.signer.pubkey; }
  // Uses the same derivation as the workers, so a comparison against it proves that the right mint
  // and owner were chosen, not that the derivation itself is correct.
  std::string ata(const Pubkey& mint) const {
    return to_base58(derive_ata(user(), mint, kTokenProgramId).value());
  }

  // Stores a pool in the map with the given decimals; its mints become real SPL mints on the node.
  void add_pool(const Pubkey& at, const PoolFields& f, uint8_t decimals0 = 9,
                uint8_t decimals1 = 9) {
    {
      // The block ends the lock before the requests to the node below, which need nothing from the
      // state.
      StateLock held(*app_);
      // An ASSERT in a helper returns from the helper alone: the test is marked failed but goes on
      // after add_pool.
      ASSERT_TRUE(pool_map_upsert(held, app_->pool_map, at, testing::pool_account(f).bytes()));
      PoolInfo& info = *app_->pool_map.entries.find(at);
      // The workers scale the typed amount by the decimals of this map entry, so a test sets them
      // here. The pointer from find is used under the same lock that guarded the upsert.
      info.decimals0 = decimals0;
      info.decimals1 = decimals1;
    }
    for (const Pubkey& mint : {f.mint0, f.mint1}) {
      // The mint account is built with 9 whatever decimals the caller passed. The workers do not
      // ask the node for a mint's decimals, so the two may differ, as in the BUY test with its 6.
      node_.admin("accounts",
                  testing::node_accounts_json({testing::node_account_json(
                      mint, kTokenProgramId, testing::spl_mint_account(9).bytes(), 1'461'600)}));
    }
  }
  // Price and confirm_pending get values that a sent trade clears and a refusal or a failure
  // keeps, so the tests can tell these outcomes apart by the form. The order type is left as it
  // was.
  void select(const Pubkey& pool, uint8_t direction, std::string_view amount) {
    ui_.trade.pool = pool;
    ui_.trade.has_pool = true;
    ui_.trade.direction = direction;
    ui_.trade.amount.assign(amount);
    ui_.trade.price.assign("1.25");
    ui_.trade.confirm_pending = true;
    ui_.trade.busy = true;  // as the starter leaves it
  }
  // Copies the lines out under the lock, oldest first, so that tests can compare order as well as
  // content.
  std::vector<std::string> log_texts() {
    std::vector<std::string> lines;
    StateLock held(*app_);
    for (size_t k = 0; k < app_->event_log.count; ++k) {
      const EventLogEntry& e = app_->event_log.oldest(k);
      lines.emplace_back(e.text.data(), e.length);
    }
    return lines;
  }
  // The account order is the same for both directions: pool, vault 0, vault 1, then the user's
  // accounts of mint 0 and mint 1. The direction shows in the tag alone, so a swap sent the wrong
  // way round differs from the expectation in its data, not in its accounts.
  LoggedInstruction swap_ix(uint64_t tag, const Pubkey& pool, const PoolFields& f, uint64_t amount,
                            uint64_t min_out) const {
    LoggedInstruction ix;
    ix.program = to_base58(app_->program_id);
    ix.accounts = {{to_base58(pool), "w"},
                   {to_base58(f.vault0), "w"},
                   {to_base58(f.vault1), "w"},
                   {ata(f.mint0), "w"},
                   {ata(f.mint1), "w"},
                   {to_base58(user()), "sw"},
                   {to_base58(kTokenProgramId), "-"}};
    // The data is three 64-bit values in a row: tag, amount in, minimum out.
    ix.data = testing::le_hex(tag) + testing::le_hex(amount) + testing::le_hex(min_out);
    return ix;
  }
  // The user stands here twice, as payer and as owner of the new account. A Solana transaction
  // keeps the signer and writable flags once per account, so the owner entry shows the payer's
  // flags too.
  LoggedInstruction ata_create_ix(const Pubkey& mint) const {
    LoggedInstruction ix;
    ix.program = to_base58(kAssociatedTokenProgramId);
    ix.accounts = {{to_base58(user()), "sw"},          {ata(mint), "w"},
                   {to_base58(user()), "sw"},          {to_base58(mint), "-"},
                   {to_base58(kSystemProgramId), "-"}, {to_base58(kTokenProgramId), "-"}};
    // The associated token program's idempotent create, which succeeds when the account already
    // exists. The plain create would fail the whole route for a wallet that already holds one of
    // the tokens.
    ix.data = "01";
    return ix;
  }
  // The sizes are asserted first, which returns before the loop could index past the shorter list.
  // The fields are compared one by one under a trace of the index, so a failure names the
  // instruction and the part that differs.
  static void expect_same(const std::vector<LoggedInstruction>& got,
                          const std::vector<LoggedInstruction>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(got[k].program, want[k].program);
      EXPECT_EQ(got[k].accounts, want[k].accounts);
      EXPECT_EQ(got[k].data, want[k].data);
    }
  }

  // Members are built in the order they are declared: the variable has to be set before app_ is
  // created two lines below, and it is restored only after app_ is gone.
  testing::ScopedEnv dead_devnet_{"VELMOR_DEVNET_RPC_URL", "http://127.0.0.1:9"};
  testing::LocalNode& node_ = testing::LocalNode::instance();
  std::unique_ptr<AppState> app_ = tui_new_state(Network::Devnet);
  UiState ui_;
  testing::CapturedStderr engine_lines_;  // the send engine's report lines
};

// The cases follow the worker's order of checks. Two of them break two rules at once, and the
// expected status shows which check comes first: paused before limit, limit before the amount.
TEST_F(TradeWorkers, SwapRefusalsLeaveTheFormAndSendNothing) {
  PoolFields paused;
  paused.paused = 1;
  add_pool(kWorkerPool, PoolFields{});
  add_pool(fixture_key(0xB1), paused);
  struct Case {
    std::string_view name;
    bool has_pool = true;
    Pubkey pool = kWorkerPool;
    bool signer = true;
    uint8_t order = kOrderMarket;
    std::string_view amount = "1";
    std::string_view status;
  };
  // Each case names only what differs from a valid market BUY of 1. The last amount is the
  // smallest whole number that overflows: with 9 decimals it becomes 18,446,744,074,000,000,000,
  // just above the 64-bit maximum of 18,446,744,073,709,551,615.
  const Case cases[] = {
      {.name = "no pool", .has_pool = false, .status = "No pool selected"},
      {.name = "pool not in the map", .pool = fixture_key(0xBF), .status = "Pool not found"},
      {.name = "no signer", .signer = false, .status = "No wallet configured"},
      {.name = "paused before limit",
       .pool = fixture_key(0xB1),
       .order = kOrderLimit,
       .status = "Pool is paused"},
      {.name = "limit before the amount",
       .order = kOrderLimit,
       .amount = "abc",
       .status = "Limit orders: use CLI"},
      {.name = "zero", .amount = "0", .status = "Amount must be > 0"},
      {.name = "letters", .amount = "abc", .status = "Invalid amount"},
      {.name = "nan", .amount = "nan", .status = "Amount must be > 0"},
      {.name = "too large", .amount = "18446744074", .status = "Amount too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.pool, kTradeBuy, c.amount);
    // Set after select, which would otherwise turn has_pool back on.
    ui_.trade.has_pool = c.has_pool;
    ui_.trade.order_type = c.order;
    ui_.has_signer = c.signer;
    tui_trade_thread(ui_);
    EXPECT_EQ(ui_.trade.status.view(), c.status);
    EXPECT_EQ(ui_.trade.status_kind, 1);
    EXPECT_FALSE(ui_.trade.busy);
    // A refusal writes the status, its kind and busy, nothing else, so the user can correct the
    // form and try again.
    EXPECT_EQ(ui_.trade.amount.view(), c.amount);
    EXPECT_TRUE(ui_.trade.confirm_pending);
  }
  // Checked once after the loop: a send by any of the cases would still be in the node's log.
  EXPECT_TRUE(testing::parse_node_log(node_.log()).empty());
  EXPECT_TRUE(log_texts().empty());
}

TEST_F(TradeWorkers, BuySendsTheExactAmountOfTheSecondTokenWithItsMinimum) {
  const PoolFields f;  // balance0 1e9, balance1 2e9
  // A BUY pays in token 1, so its 6 decimals count and 1.5 becomes 1,500,000. Scaling by token 0's
  // 9 decimals would give 1,500,000,000, which the exact comparison below would catch.
  add_pool(kWorkerPool, f, 9, 6);
  select(kWorkerPool, kTradeBuy, "1.5");
  tui_trade_thread(ui_);

  EXPECT_EQ(ui_.trade.status.view(), "TX confirmed!") << engine_lines_.text;
  EXPECT_EQ(ui_.trade.status_kind, 0);
  EXPECT_FALSE(ui_.trade.busy);
  EXPECT_TRUE(ui_.trade.amount.empty());
  EXPECT_TRUE(ui_.trade.price.empty());
  EXPECT_FALSE(ui_.trade.confirm_pending);
  // 0.98 x 1e9 x 1.5e6 / (2e9 + 1.5e6), truncated.
  expect_same(testing::landed_instructions(node_.log(), false),
              {swap_ix(kSwap1to0Tag, kWorkerPool, f, 1'500'000, 734'449)});
  EXPECT_EQ(log_texts(), std::vector<std::string>{"Trade executed from TUI"});
}

// A trade the pool quotes 0 for would receive nothing: an empty side, a one-sided pool, an amount
// too small to get one unit out. Refused before anything is signed; the form stays as it was.
TEST_F(TradeWorkers, ATradeQuotedZeroIsRefusedAndSendsNothing) {
  struct Case {
    std::string_view name;
    uint64_t balance0;
    uint64_t balance1;
    uint8_t direction;
    std::string_view amount;
  };
  // A SELL takes its input reserve from balance0 and its output reserve from balance1, a BUY the
  // reverse. In the last case both sides hold something, but one unit against 1,000,000,000,000 is
  // worth a tiny fraction of one of the 1,000 units on the other side, which rounds to 0.
  const Case cases[] = {
      {"sell into an empty output side", 1'000'000'000, 0, kTradeSell, "2"},
      {"buy from an empty output side", 0, 2'000'000'000, kTradeBuy, "2"},
      {"sell into a one-sided pool", 0, 2'000'000'000, kTradeSell, "2"},
      {"one raw unit against a deep pool", 1'000'000'000'000, 1'000, kTradeSell, "0.000000001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PoolFields f;
    f.amp = 1;
    f.balance0 = c.balance0;
    f.balance1 = c.balance1;
    add_pool(kWorkerPool, f);
    select(kWorkerPool, c.direction, c.amount);
    tui_trade_thread(ui_);
    EXPECT_EQ(ui_.trade.status.view(),
              "Error: this swap would receive nothing (quote 0); nothing was sent");
    EXPECT_EQ(ui_.trade.status_kind, 1);
    EXPECT_FALSE(ui_.trade.busy);
    EXPECT_EQ(ui_.trade.amount.view(), c.amount);
    EXPECT_TRUE(ui_.trade.confirm_pending);
  }
  EXPECT_TRUE(testing::parse_node_log(node_.log()).empty());
  EXPECT_TRUE(log_texts().empty());
}

// A trade quoted a single unit keeps a minimum of one unit, never 0, whichever side it sells.
TEST_F(TradeWorkers, ATradeQuotedOneIsSentWithAMinimumOfOne) {
  struct Case {
    std::string_view name;
    uint8_t direction;
    uint64_t tag;
  };
  const Case cases[] = {{"sell", kTradeSell, kSwap0to1Tag}, {"buy", kTradeBuy, kSwap1to0Tag}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    // Run again for each case because the swap of the first would otherwise still be in the node's
    // log when the second is compared. It also funds the signer again after the reset.
    SetUp();
    PoolFields f;
    f.amp = 1;
    f.fee_bps = 0;
    // With these reserves the worker's bound is 0.98 x 1,000,000 x 1 / 1,000,001, about 0.98,
    // which truncates to 0. The minimum of 1 expected below therefore comes from
    // protected_min_out, not from the bound.
    f.balance0 = 1'000'000;
    f.balance1 = 1'000'000;
    add_pool(kWorkerPool, f);
    // One raw unit into a million against a million: one unit out.
    ASSERT_EQ(quote_swap_out(1'000'000, 1'000'000, 1, 1, 0), 1u);
    select(kWorkerPool, c.direction, "0.000000001");
    tui_trade_thread(ui_);
    EXPECT_EQ(ui_.trade.status.view(), "TX confirmed!") << engine_lines_.text;
    expect_same(testing::landed_instructions(node_.log(), false),
                {swap_ix(c.tag, kWorkerPool, f, 1, 1)});
  }
}

TEST_F(TradeWorkers, AFailedSendShowsTheEngineMessageAndKeepsTheForm) {
  add_pool(kWorkerPool, PoolFields{});
  select(kWorkerPool, kTradeSell, "1");
  node_.admin("program-error", R"({"code":6004})");
  tui_trade_thread(ui_);
  // The message takes 75 bytes in UTF-8, the dash counting for three, so it fits the status
  // field's 80 bytes uncut.
  EXPECT_EQ(ui_.trade.status.view(),
            "on-chain simulation failed — nothing was sent (see pre-flight logs above)");
  EXPECT_EQ(ui_.trade.status_kind, 1);
  EXPECT_FALSE(ui_.trade.busy);
  EXPECT_EQ(ui_.trade.amount.view(), "1");
  EXPECT_TRUE(ui_.trade.confirm_pending);
  EXPECT_TRUE(testing::landed_instructions(node_.log(), false).empty());
  // The worker writes its event-log line after report whatever the send's outcome, so a failed
  // send leaves one as well, while a refusal returns earlier and leaves none.
  EXPECT_EQ(log_texts(), std::vector<std::string>{"Trade executed from TUI"});
}

// Route pools: X/Y selected and thin; X -> M -> Y and X -> M -> N -> Y through deeper pools.
class TradeRoutes : public TradeWorkers {
 protected:
  const Pubkey x = fixture_key(0xC1), y = fixture_key(0xC2), m = fixture_key(0xC3),
               n = fixture_key(0xC4);

  // The tag also yields the vault keys: 0xD1 gives 0xE1 and 0xF1. Tags 0xD0 to 0xD3 thus give each
  // pool vaults of its own, and a hop sent with another pool's vaults would show in the
  // comparison.
  PoolFields route_fields(uint8_t tag, const Pubkey& mint0, const Pubkey& mint1, uint64_t balance0,
                          uint64_t balance1) const {
    PoolFields f;
    f.mint0 = mint0;
    f.mint1 = mint1;
    f.vault0 = fixture_key(tag + 0x10);
    f.vault1 = fixture_key(tag + 0x20);
    f.balance0 = balance0;
    f.balance1 = balance1;
    f.amp = 1;
    f.fee_bps = 30;
    return f;
  }
};

TEST_F(TradeRoutes, ATwoHopRouteCreatesTheTokenAccountsAndSwapsHopByHop) {
  // The direct pool is thin: 2 X is a fifth of its input reserve, against 0.5 % in the first pool
  // of the detour. That makes the route the better quote, which the ASSERT below confirms before
  // the worker runs.
  const PoolFields xy = route_fields(0xD0, x, y, 10'000'000'000, 10'000'000'000);
  // 2 X against 400 X of reserve: 0.5 %, so the minimums are 99 % of the quotes.
  const PoolFields xm = route_fields(0xD1, x, m, 400'000'000'000, 400'000'000'000);
  // Y is the first mint here, so the route enters this pool on side 1 and the second hop must be a
  // 1-to-0 swap. Its reserve is ten times deeper, which leaves the first hop as the largest share
  // and so the one that sets the factor.
  const PoolFields my = route_fields(0xD2, y, m, 4'000'000'000'000, 4'000'000'000'000);
  add_pool(fixture_key(0xD0), xy);
  add_pool(fixture_key(0xD1), xm);
  add_pool(fixture_key(0xD2), my);
  select(fixture_key(0xD0), kTradeSell, "2");
  ui_.trade.route_view = true;
  find_routes(ui_);
  const RouteComparison routes = ui_.trade.routes;
  ASSERT_EQ(best_route(routes).hops, 2);

  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(), "2-hop confirmed!") << engine_lines_.text;
  EXPECT_EQ(ui_.trade.status_kind, 0);
  EXPECT_FALSE(ui_.trade.busy);
  EXPECT_TRUE(ui_.trade.amount.empty());
  const RouteQuote& r = routes.two_hop;
  // The creations come in the order in which the mints first appear, pool by pool: X and M from
  // the first, then Y from the second, where M is skipped as already listed. All of them precede
  // the swaps.
  expect_same(testing::landed_instructions(node_.log(), false),
              {ata_create_ix(x), ata_create_ix(m), ata_create_ix(y),
               swap_ix(kSwap0to1Tag, fixture_key(0xD1), xm, 2'000'000'000,
                       static_cast<uint64_t>(static_cast<double>(r.hop1_out) * 0.99)),
               // M is the second mint of the last pool.
               swap_ix(kSwap1to0Tag, fixture_key(0xD2), my, r.hop1_out,
                       static_cast<uint64_t>(static_cast<double>(r.final_out) * 0.99))});
  EXPECT_EQ(log_texts(), std::vector<std::string>{"Multi-hop trade executed"});
}

TEST_F(TradeRoutes, AThreeHopRouteAndItsFailure) {
  const PoolFields xy = route_fields(0xD0, x, y, 10'000'000'000, 10'000'000'000);
  // 2 X against 100 X of reserve: 2 %, so the minimums are 99.5 % of the quotes.
  const PoolFields xm = route_fields(0xD1, x, m, 100'000'000'000, 100'000'000'000);
  // No pool joins M and Y directly, so the way from X over M has to pass N. The later hops trade
  // about 0.2 % of their reserves, yet carry the 99.5 % too, since the first hop's share sets one
  // factor for the whole route.
  const PoolFields mn = route_fields(0xD2, m, n, 900'000'000'000, 900'000'000'000);
  const PoolFields ny = route_fields(0xD3, n, y, 900'000'000'000, 900'000'000'000);
  add_pool(fixture_key(0xD0), xy);
  add_pool(fixture_key(0xD1), xm);
  add_pool(fixture_key(0xD2), mn);
  add_pool(fixture_key(0xD3), ny);
  select(fixture_key(0xD0), kTradeSell, "2");
  ui_.trade.route_view = true;
  find_routes(ui_);
  const RouteQuote r = best_route(ui_.trade.routes);
  ASSERT_EQ(r.hops, 3);

  // The error is used up by the first run: nothing withdraws it before the second, which has to
  // land.
  node_.admin("program-error", R"({"code":6001})");
  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(),
            "on-chain simulation failed — nothing was sent (see pre-flight logs above)");
  EXPECT_EQ(ui_.trade.status_kind, 1);
  EXPECT_EQ(ui_.trade.amount.view(), "2");

  // The failed run cleared busy but kept the amount and the route, so setting busy as the starter
  // does is enough for a retry.
  ui_.trade.busy = true;
  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(), "3-hop confirmed!") << engine_lines_.text;
  // Repeats the worker's arithmetic, a product in double cut to an integer, so that both sides
  // round alike.
  auto min_of = [](uint64_t quoted) {
    return static_cast<uint64_t>(static_cast<double>(quoted) * 0.995);
  };
  // One set of instructions for two runs: the failed one landed nothing.
  expect_same(testing::landed_instructions(node_.log(), false),
              {ata_create_ix(x), ata_create_ix(m), ata_create_ix(n), ata_create_ix(y),
               swap_ix(kSwap0to1Tag, fixture_key(0xD1), xm, 2'000'000'000, min_of(r.hop1_out)),
               swap_ix(kSwap0to1Tag, fixture_key(0xD2), mn, r.hop1_out, min_of(r.hop2_out)),
               swap_ix(kSwap0to1Tag, fixture_key(0xD3), ny, r.hop2_out, min_of(r.final_out))});
  EXPECT_EQ(log_texts(),
            (std::vector<std::string>{"Multi-hop trade executed", "Multi-hop trade executed"}));
}

// The route is quoted again when it is sent, by the route quote every road uses: an amount changed
// since the search swaps what the pools quote for it now, hop by hop.
TEST_F(TradeRoutes, ARouteIsQuotedAgainForTheAmountSent) {
  const PoolFields xy = route_fields(0xD0, x, y, 10'000'000'000, 10'000'000'000);
  const PoolFields xm = route_fields(0xD1, x, m, 400'000'000'000, 400'000'000'000);
  const PoolFields my = route_fields(0xD2, y, m, 4'000'000'000'000, 4'000'000'000'000);
  add_pool(fixture_key(0xD0), xy);
  add_pool(fixture_key(0xD1), xm);
  add_pool(fixture_key(0xD2), my);
  select(fixture_key(0xD0), kTradeSell, "2");
  ui_.trade.route_view = true;
  find_routes(ui_);
  ASSERT_EQ(best_route(ui_.trade.routes).hops, 2);
  // Changed without a new search, so the form still holds quotes for 2 X. A worker that reused
  // them would send 2,000,000,000 or a second hop of the wrong size.
  ui_.trade.amount.assign("1");

  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(), "2-hop confirmed!") << engine_lines_.text;
  const uint64_t hop1 = quote_swap_out(xm.balance0, xm.balance1, 1'000'000'000, 1, 30);
  // M is this pool's second mint, so balance1 is the input reserve. The last two arguments are the
  // amp and the fee that route_fields sets.
  const uint64_t hop2 = quote_swap_out(my.balance1, my.balance0, hop1, 1, 30);
  // 1 X against 400 X of reserve: 0.25 %, so the minimums are 99 % of the quotes.
  expect_same(testing::landed_instructions(node_.log(), false),
              {ata_create_ix(x), ata_create_ix(m), ata_create_ix(y),
               swap_ix(kSwap0to1Tag, fixture_key(0xD1), xm, 1'000'000'000,
                       static_cast<uint64_t>(static_cast<double>(hop1) * 0.99)),
               swap_ix(kSwap1to0Tag, fixture_key(0xD2), my, hop1,
                       static_cast<uint64_t>(static_cast<double>(hop2) * 0.99))});
}

// A hop that no longer takes in what the hop before it pays out (its pool now holds other mints)
// cannot be made: refused, naming the hop, before anything is signed.
TEST_F(TradeRoutes, ARouteWhoseHopsNoLongerConnectIsRefused) {
  add_pool(fixture_key(0xD0), route_fields(0xD0, x, y, 10'000'000'000, 10'000'000'000));
  add_pool(fixture_key(0xD1), route_fields(0xD1, x, m, 400'000'000'000, 400'000'000'000));
  add_pool(fixture_key(0xD2), route_fields(0xD2, m, y, 400'000'000'000, 400'000'000'000));
  select(fixture_key(0xD0), kTradeSell, "2");
  ui_.trade.route_view = true;
  find_routes(ui_);
  ASSERT_EQ(ui_.trade.route_hops, 2);
  // Same address, other first mint: the form's stored address is still found in the map, so the
  // lookup passes and the refusal has to come from the new quote, where hop 2 now takes N while
  // hop 1 pays M.
  add_pool(fixture_key(0xD2), route_fields(0xD2, n, y, 400'000'000'000, 400'000'000'000));

  tui_route_trade_thread(ui_);
  const std::string refusal = "Error: hop 2 does not connect: it takes " + to_base58(n) +
                              " in, hop 1 pays " + to_base58(m) + " out";
  // The full sentence is longer than the status field: 40 characters of text and the first key
  // already pass 70, and more text and a second key follow. The expectation is cut at the field's
  // size as the form cuts it.
  EXPECT_EQ(ui_.trade.status.view(), refusal.substr(0, kTradeStatusText));
  EXPECT_EQ(ui_.trade.status_kind, 1);
  EXPECT_FALSE(ui_.trade.busy);
  EXPECT_EQ(ui_.trade.amount.view(), "2");
  EXPECT_TRUE(testing::parse_node_log(node_.log()).empty());
  EXPECT_TRUE(log_texts().empty());
}

// One form goes through the refusals in turn, each step changing what the next check looks at. The
// removed pool comes last because the worker looks the pools up before it checks signer, amount
// and quote, so a missing pool would hide those refusals.
TEST_F(TradeRoutes, RouteRefusals) {
  add_pool(fixture_key(0xD0), route_fields(0xD0, x, y, 10'000'000'000, 10'000'000'000));
  add_pool(fixture_key(0xD1), route_fields(0xD1, x, m, 400'000'000'000, 400'000'000'000));
  add_pool(fixture_key(0xD2), route_fields(0xD2, m, y, 400'000'000'000, 400'000'000'000));
  select(fixture_key(0xD0), kTradeSell, "2");
  ui_.trade.route_view = true;

  // No search yet: no route.
  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(), "No valid route");

  find_routes(ui_);
  ASSERT_EQ(ui_.trade.route_hops, 2);
  // Set again so that the check below proves that this refusal cleared it.
  ui_.trade.busy = true;
  ui_.has_signer = false;
  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(), "No wallet configured");
  EXPECT_FALSE(ui_.trade.busy);

  ui_.has_signer = true;
  ui_.trade.amount.assign("nan");
  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(), "Amount must be > 0");

  // A hop drained since the search: the route would now receive nothing.
  ui_.trade.amount.assign("2");
  // Only the Y side is emptied. The hops still connect, so the refusal comes from the quote of 0,
  // not from a gap.
  add_pool(fixture_key(0xD2), route_fields(0xD2, m, y, 400'000'000'000, 0));
  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(),
            "Error: this swap would receive nothing (quote 0); nothing was sent");
  EXPECT_EQ(ui_.trade.status_kind, 1);

  {
    // The lock must end with this block: the worker takes it itself and has to be entered without
    // it.
    StateLock held(*app_);
    ASSERT_TRUE(pool_map_remove(held, app_->pool_map, fixture_key(0xD2)));
  }
  tui_route_trade_thread(ui_);
  EXPECT_EQ(ui_.trade.status.view(), "Route pool not found");
  EXPECT_EQ(ui_.trade.status_kind, 1);
  EXPECT_TRUE(testing::parse_node_log(node_.log()).empty());
}

}  // namespace
}  // namespace vmr::tui
