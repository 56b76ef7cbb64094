// The route search on small pool sets: the direct quote, the best two- and three-hop routes, their
// tie rules, the mint graph's limits and the token labels.
#include "tui/trade/route_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/known_tokens.hpp"
#include "pool/quote.hpp"
#include "support/account_fixtures.hpp"
#include "support/tui_key_press.hpp"
#include "trading/strategy/route_search.hpp"
#include "tui/keys/keys.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/trade/trade_amount.hpp"

namespace vmr::tui {
namespace {

using testing::fixture_key;
using testing::PoolFields;

// Mints of the route tables: X and Y are the traded pair, M and N lie between.
const Pubkey kRouteX = fixture_key(0x61);
const Pubkey kRouteY = fixture_key(0x62);
const Pubkey kRouteM = fixture_key(0x63);
const Pubkey kRouteN = fixture_key(0x64);

RoutePool route_pool_of(uint8_t tag, const Pubkey& mint0, const Pubkey& mint1, uint64_t balance0,
                        uint64_t balance1) {
  return RoutePool{fixture_key(tag), mint0, mint1, balance0, balance1, 1, 30};
}

// A trade form over a pool map of `pools`, each stored under its own address.
class RouteSearchState {
 public:
  explicit RouteSearchState(const std::vector<RoutePool>& pools) {
    ui.app = app.get();
    StateLock held(*app);
    for (const RoutePool& p : pools) {
      PoolFields f;
      f.mint0 = p.mint0;
      f.mint1 = p.mint1;
      f.balance0 = p.balance0;
      f.balance1 = p.balance1;
      f.amp = p.amp;
      f.fee_bps = p.fee_bps;
      EXPECT_TRUE(
          pool_map_upsert(held, app->pool_map, p.address, testing::pool_account(f).bytes()));
    }
  }
  void select(const Pubkey& pool, uint8_t direction, std::string_view amount = {}) {
    ui.trade.pool = pool;
    ui.trade.has_pool = true;
    ui.trade.direction = direction;
    ui.trade.amount.assign(amount);
  }

  std::unique_ptr<AppState> app = tui_new_state(Network::Localhost);
  UiState ui;
};

TEST(RouteSearch, FindsTheBestTwoAndThreeHopRoutesOfTheForm) {
  // SELL X for Y on a thin pool; X -> M -> Y and X -> M -> N -> Y through deep pools.
  const std::vector<RoutePool> pools = {
      route_pool_of(0x70, kRouteX, kRouteY, 10'000'000'000, 10'000'000'000),
      route_pool_of(0x71, kRouteX, kRouteM, 900'000'000'000, 900'000'000'000),
      route_pool_of(0x72, kRouteM, kRouteY, 800'000'000'000, 800'000'000'000),
      route_pool_of(0x73, kRouteM, kRouteN, 900'000'000'000, 900'000'000'000),
      route_pool_of(0x74, kRouteY, kRouteN, 900'000'000'000, 900'000'000'000),
  };
  RouteSearchState s(pools);
  s.select(fixture_key(0x70), kTradeSell, "2");
  find_routes(s.ui);

  const uint64_t amount = 2'000'000'000;  // unknown mints count 9 decimals
  const RouteComparison& r = s.ui.trade.routes;
  EXPECT_EQ(r.direct_out, quote_swap_out(10'000'000'000, 10'000'000'000, amount, 1, 30));
  const uint64_t via_m = quote_swap_out(900'000'000'000, 900'000'000'000, amount, 1, 30);
  ASSERT_TRUE(r.two_hop.valid);
  EXPECT_EQ(r.two_hop.hops, 2);
  EXPECT_EQ(r.two_hop.hop1_out, via_m);
  EXPECT_EQ(r.two_hop.final_out, quote_swap_out(800'000'000'000, 800'000'000'000, via_m, 1, 30));
  EXPECT_EQ(r.two_hop.sides, (std::array<uint8_t, 3>{0, 0, 0}));
  ASSERT_TRUE(r.three_hop.valid);
  EXPECT_EQ(r.three_hop.hops, 3);
  const uint64_t via_n = quote_swap_out(900'000'000'000, 900'000'000'000, via_m, 1, 30);
  EXPECT_EQ(r.three_hop.hop2_out, via_n);
  // The last pool holds Y first: entered on its second side.
  EXPECT_EQ(r.three_hop.sides, (std::array<uint8_t, 3>{0, 0, 1}));
  std::array<char, kPubkeyBase58Max> b[4];
  EXPECT_EQ(r.three_hop.label.view(), std::string(token_label(kRouteX, b[0])) + " -> " +
                                          std::string(token_label(kRouteM, b[1])) + " -> " +
                                          std::string(token_label(kRouteN, b[2])) + " -> " +
                                          std::string(token_label(kRouteY, b[3])));

  // The deeper second pool makes two hops the better route; its pools are the route fields.
  const RouteQuote best = best_route(r);
  EXPECT_EQ(best.hops, 2);
  EXPECT_EQ(s.ui.trade.route_hops, 2);
  EXPECT_EQ(s.ui.trade.route_pools,
            (std::array<Pubkey, 3>{fixture_key(0x71), fixture_key(0x72), Pubkey{}}));
}

TEST(RouteSearch, AnEmptyAmountSearchesOneBillionBaseUnits) {
  RouteSearchState s({route_pool_of(0x70, kRouteX, kRouteY, 7'000'000'000, 3'000'000'000),
                      route_pool_of(0x71, kRouteX, kRouteM, 5'000'000'000, 5'000'000'000)});
  for (std::string_view text : {"", "0", "abc"}) {
    SCOPED_TRACE(text);
    s.select(fixture_key(0x70), kTradeBuy, text);  // BUY: Y in, X out
    find_routes(s.ui);
    EXPECT_EQ(s.ui.trade.routes.direct_out,
              quote_swap_out(3'000'000'000, 7'000'000'000, 1'000'000'000, 1, 30));
  }
}

TEST(RouteSearch, WithoutOtherPoolsOrSelectionTheComparisonIsZeroAndTheRouteKept) {
  RouteSearchState s({route_pool_of(0x70, kRouteX, kRouteY, 7'000'000'000, 3'000'000'000),
                      route_pool_of(0x71, kRouteX, kRouteM, 0, 0)});
  const std::array<Pubkey, 3> earlier = {fixture_key(1), fixture_key(2), fixture_key(3)};
  struct Case {
    std::string_view name;
    bool has_pool;
    Pubkey pool;
  };
  for (const Case c : {Case{"only the selected pool is not empty", true, fixture_key(0x70)},
                       Case{"no pool selected", false, fixture_key(0x70)},
                       Case{"the pool left the map", true, fixture_key(0x7F)}}) {
    SCOPED_TRACE(c.name);
    s.ui.trade.routes.direct_out = 5;
    s.ui.trade.routes.two_hop.valid = 1;
    s.ui.trade.route_pools = earlier;
    s.ui.trade.route_hops = 3;
    s.select(c.pool, kTradeSell, "1");
    s.ui.trade.has_pool = c.has_pool;
    find_routes(s.ui);
    EXPECT_EQ(s.ui.trade.routes.direct_out, 0u);
    EXPECT_FALSE(s.ui.trade.routes.two_hop.valid);
    EXPECT_EQ(s.ui.trade.route_hops, 3);
    EXPECT_EQ(s.ui.trade.route_pools, earlier);
  }
}

TEST(RouteSearch, ARouteMustBeatTheDirectQuoteStrictly) {
  const std::vector<RoutePool> pools = {
      route_pool_of(0x71, kRouteX, kRouteM, 900'000'000'000, 900'000'000'000),
      route_pool_of(0x72, kRouteM, kRouteY, 800'000'000'000, 800'000'000'000)};
  const uint64_t amount = 1'000'000;
  const uint64_t route_out = search_routes(pools, kRouteX, kRouteY, amount, 0).two_hop.final_out;
  ASSERT_GT(route_out, 0u);
  EXPECT_FALSE(search_routes(pools, kRouteX, kRouteY, amount, route_out).two_hop.valid);
  EXPECT_TRUE(search_routes(pools, kRouteX, kRouteY, amount, route_out - 1).two_hop.valid);
  // A zero amount searches nothing.
  EXPECT_FALSE(search_routes(pools, kRouteX, kRouteY, 0, 0).two_hop.valid);
}

TEST(RouteSearch, AnotherPoolOfTheTradedPairIsNeverTheFirstHop) {
  // X -> Y through a second X/Y pool, then Y -> M -> Y, would end in the output token.
  const std::vector<RoutePool> pools = {
      route_pool_of(0x70, kRouteX, kRouteY, 1'000'000, 1'000'000),
      route_pool_of(0x71, kRouteX, kRouteY, 900'000'000'000, 900'000'000'000),
      route_pool_of(0x72, kRouteY, kRouteM, 900'000'000'000, 900'000'000'000),
      route_pool_of(0x73, kRouteM, kRouteY, 900'000'000'000, 900'000'000'000)};
  const RouteComparison r = search_routes(pools, kRouteX, kRouteY, 1'000'000, 1);
  EXPECT_FALSE(r.two_hop.valid);
  EXPECT_FALSE(r.three_hop.valid);
}

TEST(RouteSearch, EqualOutputsKeepTheRouteReachedFirst) {
  // Two identical three-hop paths; the one listed first wins.
  const std::vector<RoutePool> pools = {
      route_pool_of(0x71, kRouteX, kRouteM, 900'000'000, 900'000'000),
      route_pool_of(0x72, kRouteM, kRouteN, 900'000'000, 900'000'000),
      route_pool_of(0x73, kRouteN, kRouteY, 900'000'000, 900'000'000),
      route_pool_of(0x74, kRouteX, kRouteM, 900'000'000, 900'000'000),
      route_pool_of(0x75, kRouteM, kRouteN, 900'000'000, 900'000'000)};
  const RouteComparison r = search_routes(pools, kRouteX, kRouteY, 1'000'000, 1);
  ASSERT_TRUE(r.three_hop.valid);
  EXPECT_EQ(r.three_hop.pools, (std::array<uint16_t, 3>{0, 1, 2}));
}

TEST(RouteSearch, BestRoutePrefersTwoHopsUnlessThreeHopsGiveMore) {
  struct Case {
    uint8_t two_valid;
    uint64_t two_out;
    uint8_t three_valid;
    uint64_t three_out;
    uint8_t hops;  // of the result; 0 for an invalid result
  };
  for (const Case c : {Case{1, 500, 1, 500, 2}, Case{1, 500, 1, 501, 3}, Case{0, 900, 1, 500, 3},
                       Case{1, 500, 0, 900, 2}, Case{0, 0, 0, 0, 0}}) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<uint64_t>{c.two_out, c.three_out}));
    RouteComparison r;
    r.two_hop = RouteQuote{.final_out = c.two_out, .valid = c.two_valid, .hops = 2};
    r.three_hop = RouteQuote{.final_out = c.three_out, .valid = c.three_valid, .hops = 3};
    const RouteQuote best = best_route(r);
    EXPECT_EQ(best.valid ? best.hops : 0, c.hops);
  }
}

TEST(RouteSearch, TheMintGraphHoldsSixtyFourMintsOfSixteenPairs) {
  MintGraph graph;
  for (int k = 0; k < 65; ++k) mint_graph_add(graph, fixture_key(static_cast<uint8_t>(k)), 0, 0);
  EXPECT_EQ(graph.count, 64);
  EXPECT_EQ(mint_graph_find(graph, fixture_key(63)), 63);
  EXPECT_EQ(mint_graph_find(graph, fixture_key(64)), std::nullopt);
  // A mint already present still takes pairs while the graph is full.
  for (uint16_t pool = 1; pool < 20; ++pool) mint_graph_add(graph, fixture_key(5), pool, 1);
  const MintNode& node = graph.nodes[5];
  EXPECT_EQ(node.pair_count, 16);
  EXPECT_EQ(node.pairs[15].pool, 15);
  EXPECT_EQ(node.pairs[15].side, 1);
}

TEST(RouteSearch, TokenLabels) {
  std::array<char, kPubkeyBase58Max> buffer;
  EXPECT_EQ(token_label(Pubkey{}, buffer), "----");
  // Only the first four bytes of a known mint matter.
  Pubkey usdc = pubkey_from_base58(find_known_token_by_symbol("USDC")->mint).value();
  usdc.bytes[31] ^= 0xFF;
  EXPECT_EQ(token_label(usdc, buffer), "USDC");
  EXPECT_EQ(token_label(fixture_key(0x61), buffer), to_base58(fixture_key(0x61)).substr(0, 4));
}

TEST(RouteSearch, TradeAmountsAreReadExactly) {
  struct Case {
    std::string_view text;
    uint8_t decimals;
    uint64_t raw;              // when accepted
    std::string_view refusal;  // empty when accepted
    uint64_t searched;         // what the route search quotes
  };
  constexpr uint64_t kBillion = 1'000'000'000;
  for (const Case c : {
           Case{"1.5", 6, 1'500'000, "", 1'500'000},
           Case{"1.001", 9, 1'001'000'000, "", 1'001'000'000},
           Case{"0", 6, 0, "Amount must be > 0", kBillion},
           Case{"0.0000001", 6, 0, "Amount must be > 0", 0},
           Case{"abc", 6, 0, "Invalid amount", kBillion},
           Case{"", 6, 0, "Invalid amount", kBillion},
           Case{"nan", 6, 0, "Amount must be > 0", kBillion},
           Case{"-1", 6, 0, "Amount must be > 0", kBillion},
           Case{"18446744073709551616", 0, 0, "Amount too large", kBillion},
           Case{"18446744073709.551616", 6, 0, "Amount too large", kBillion},
           Case{"18446744073709.551615", 6, 18'446'744'073'709'551'615u, "",
                18'446'744'073'709'551'615u},
       }) {
    SCOPED_TRACE(c.text);
    const auto got = scale_trade_amount(c.text, c.decimals);
    if (c.refusal.empty()) {
      EXPECT_EQ(got, c.raw);
    } else {
      EXPECT_EQ(got, std::unexpected(c.refusal));
    }
    EXPECT_EQ(route_search_amount(c.text, c.decimals), c.searched);
  }
}

TEST(RouteSearch, TheRouteViewFollowsTheSideAndThePairTheFormShows) {
  // X/Y thin and dear; X -> M -> Y and back through deep pools.
  RouteSearchState s({route_pool_of(0x70, kRouteX, kRouteY, 10'000'000'000, 10'000'000'000),
                      route_pool_of(0x71, kRouteX, kRouteM, 900'000'000'000, 900'000'000'000),
                      route_pool_of(0x72, kRouteM, kRouteY, 800'000'000'000, 800'000'000'000)});
  s.ui.panel_visible.fill(false);
  s.ui.panel_visible[static_cast<size_t>(PanelKind::Trade)] = true;
  s.ui.focus = 0;
  s.select(fixture_key(0x70), kTradeSell, "2");
  handle_key(s.ui, testing::tui_key_press('r'));
  ASSERT_TRUE(s.ui.trade.route_view);
  ASSERT_EQ(s.ui.trade.route_hops, 2);
  EXPECT_EQ(s.ui.trade.route_pools[0], fixture_key(0x71));  // X in first

  handle_key(s.ui, testing::tui_key_press('b'));  // BUY: Y in first
  EXPECT_EQ(s.ui.trade.route_hops, 2);
  EXPECT_EQ(s.ui.trade.route_pools[0], fixture_key(0x72));
  EXPECT_EQ(s.ui.trade.routes.two_hop.sides[0], 1);
}

// The trade form's graph and the strategy scan's table over the same pools: one index, so the same
// mints in the same order with the same pools; they differ only in their sizes and in the side the
// graph keeps.
TEST(RouteSearch, TheMintGraphAndTheScansMintTableIndexPoolsAlike) {
  struct Case {
    std::string name;
    std::vector<std::pair<Pubkey, Pubkey>> mints;  // of each pool, in order
  };
  std::vector<std::pair<Pubkey, Pubkey>> star;  // one mint in twenty pools
  for (uint8_t k = 0; k < 20; ++k) star.emplace_back(kRouteX, fixture_key(0xA0 + k));
  std::vector<std::pair<Pubkey, Pubkey>> wide;  // seventy mints
  for (uint8_t k = 0; k < 35; ++k) wide.emplace_back(fixture_key(k), fixture_key(0x80 + k));
  const Case cases[] = {
      {"chain", {{kRouteX, kRouteM}, {kRouteM, kRouteN}, {kRouteN, kRouteY}, {kRouteY, kRouteX}}},
      {"repeated pair", {{kRouteX, kRouteY}, {kRouteY, kRouteX}, {kRouteX, kRouteY}}},
      {"star", star},
      {"wide", wide},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RoutePool> route_pools;
    std::vector<PoolListEntry> scan_pools;
    for (const auto& [m0, m1] : c.mints) {
      route_pools.push_back(RoutePool{.mint0 = m0, .mint1 = m1});
      PoolListEntry entry;
      entry.pool.mint0 = m0;
      entry.pool.mint1 = m1;
      scan_pools.push_back(entry);
    }
    MintGraph graph;
    build_mint_graph(graph, route_pools);
    auto table = std::make_unique<MintTable>();
    build_mint_table(*table, scan_pools);

    // The graph holds the first 64 mints, the table every one of these.
    ASSERT_EQ(graph.count, std::min<size_t>(table->count, kMintGraphMints));
    for (size_t m = 0; m < graph.count; ++m) {
      const MintNode& node = graph.nodes[m];
      const MintTableEntry& entry = table->entries[m];
      EXPECT_EQ(node.mint, entry.key);
      // The graph holds 16 pools of a mint, the table 32.
      ASSERT_EQ(node.pair_count, std::min<size_t>(entry.ref_count, kMintGraphPairs));
      for (size_t k = 0; k < node.pair_count; ++k) {
        EXPECT_EQ(node.pairs[k].pool, entry.refs[k]);
        const RoutePool& pool = route_pools[node.pairs[k].pool];
        EXPECT_EQ(node.pairs[k].side == 0 ? pool.mint0 : pool.mint1, node.mint);
      }
    }
  }
  // Where the sizes part: the star's hub keeps 16 pools in the graph and all 20 in the table, and
  // the wide set's 70 mints are cut to 64 in the graph only.
  MintGraph graph;
  build_mint_graph(graph,
                   std::vector<RoutePool>(20, RoutePool{.mint0 = kRouteX, .mint1 = kRouteY}));
  EXPECT_EQ(graph.nodes[0].pair_count, kMintGraphPairs);
  auto table = std::make_unique<MintTable>();
  std::vector<PoolListEntry> hub(20);
  for (PoolListEntry& e : hub) e.pool.mint0 = kRouteX;
  build_mint_table(*table, hub);
  EXPECT_EQ(table->entries[0].ref_count, 20);
  EXPECT_EQ(table->entries[0].refs[19], 19);
}

}  // namespace
}  // namespace vmr::tui
