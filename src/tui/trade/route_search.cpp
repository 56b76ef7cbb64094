#include "tui/trade/route_search.hpp"

#include <algorithm>
#include <cstring>

#include "core/known_tokens.hpp"
#include "core/strings.hpp"
#include "pool/quote.hpp"
#include "trading/strategy/route_walk.hpp"
#include "tui/state/ui_state.hpp"
#include "tui/trade/trade_amount.hpp"

namespace vmr::tui {

namespace {

// Each token of a route label is cut to this many bytes.
constexpr size_t kLabelTokenBytes = 8;

// The other mint of `pool` seen from `side`, the side of the hop's input.
const Pubkey& other_mint(const RoutePool& pool, uint8_t side) {
  return side == 0 ? pool.mint1 : pool.mint0;
}

// The quote of entering `pool` on `side` with `amount`; 0 when a reserve is empty.
uint64_t hop_quote(const RoutePool& pool, uint8_t side, uint64_t amount) {
  const uint64_t in = side == 0 ? pool.balance0 : pool.balance1;
  const uint64_t out = side == 0 ? pool.balance1 : pool.balance0;
  if (in == 0 || out == 0) return 0;
  return quote_swap_out(in, out, amount, pool.amp, pool.fee_bps);
}

void write_label(FixedText<kRouteLabelBytes>& label, std::span<const Pubkey* const> mints) {
  std::array<char, kRouteLabelBytes> text{};
  size_t length = 0;
  auto append = [&](std::string_view part) {
    const size_t n = utf8_prefix(part, text.size() - length).size();
    std::memcpy(text.data() + length, part.data(), n);
    length += n;
  };
  for (size_t k = 0; k < mints.size(); ++k) {
    if (k > 0) append(" -> ");
    std::array<char, kPubkeyBase58Max> buffer;
    append(utf8_prefix(token_label(*mints[k], buffer), kLabelTokenBytes));
  }
  label.assign({text.data(), length});
}

}  // namespace

void mint_graph_add(MintGraph& graph, const Pubkey& mint, uint16_t pool, uint8_t side) {
  mint_index_add(graph, mint, MintPair{pool, side});
}

std::optional<uint8_t> mint_graph_find(const MintGraph& graph, const Pubkey& mint) {
  const auto found = mint_index_find(graph, mint);
  if (!found) return std::nullopt;
  return static_cast<uint8_t>(*found);
}

void build_mint_graph(MintGraph& graph, std::span<const RoutePool> pools) {
  const size_t count = std::min(pools.size(), kRoutePools);
  for (size_t k = 0; k < count; ++k) {
    mint_index_add_pool(graph, static_cast<uint16_t>(k), pools[k].mint0, pools[k].mint1);
  }
}

namespace {

// The trade form's side of the shared walk: each hop quoted as it is entered (a hop quoted 0 ends
// its routes there), and the best two- and three-hop routes that beat the direct swap kept.
class BestRouteVisitor {
 public:
  BestRouteVisitor(std::span<const RoutePool> pools, const Pubkey& input, const Pubkey& output,
                   uint64_t amount, RouteComparison& result)
      : pools_(pools), input_(input), output_(output), amount_(amount), result_(result) {}

  bool first(const WalkHop& hop) {
    out1_ = hop_quote(pools_[hop.pool], hop.side, amount_);
    return out1_ != 0;
  }

  void two(const WalkHop& p1, const WalkHop& p2) {
    const WalkHop hops[] = {p1, p2};
    keep(result_.two_hop, hop_quote(pools_[p2.pool], p2.side, out1_), hops);
  }

  bool enter(const WalkHop&, const WalkHop& p2) {
    out2_ = hop_quote(pools_[p2.pool], p2.side, out1_);
    return out2_ != 0;
  }

  void three(const WalkHop& p1, const WalkHop& p2, const WalkHop& p3) {
    const WalkHop hops[] = {p1, p2, p3};
    keep(result_.three_hop, hop_quote(pools_[p3.pool], p3.side, out2_), hops);
  }

 private:
  const Pubkey& mid(const WalkHop& hop) const { return other_mint(pools_[hop.pool], hop.side); }

  // Keeps the route of `hops` giving `out` in `slot` when it gives strictly more than the direct
  // swap and than the route there: among equal outputs the route found first stays.
  void keep(RouteQuote& slot, uint64_t out, std::span<const WalkHop> hops) {
    if (out == 0 || out <= result_.direct_out || out <= slot.final_out) return;
    slot = RouteQuote{};
    slot.final_out = out;
    slot.hop1_out = out1_;
    if (hops.size() == 3) slot.hop2_out = out2_;
    std::array<const Pubkey*, 4> names{&input_};
    for (size_t k = 0; k < hops.size(); ++k) {
      slot.pools[k] = hops[k].pool;
      slot.sides[k] = hops[k].side;
      names[k + 1] = k + 1 < hops.size() ? &mid(hops[k]) : &output_;
    }
    slot.valid = 1;
    slot.hops = static_cast<uint8_t>(hops.size());
    write_label(slot.label, std::span(names.data(), hops.size() + 1));
  }

  std::span<const RoutePool> pools_;
  const Pubkey& input_;
  const Pubkey& output_;
  uint64_t amount_;
  RouteComparison& result_;
  uint64_t out1_ = 0;  // of the first hop being walked
  uint64_t out2_ = 0;  // of the second hop being walked
};

}  // namespace

RouteComparison search_routes(std::span<const RoutePool> pools, const Pubkey& input,
                              const Pubkey& output, uint64_t amount, uint64_t direct_out) {
  RouteComparison result;
  result.direct_out = direct_out;
  if (amount == 0) return result;

  MintGraph graph;
  build_mint_graph(graph, pools);
  // The hops out of a mint are the pairs the graph keeps for it, in the order they were added.
  const auto graph_hops = [&](const Pubkey& mint, const auto& offer) {
    const auto at = mint_graph_find(graph, mint);
    if (!at) return;
    const MintNode& node = graph.nodes[*at];
    for (uint8_t k = 0; k < node.pair_count; ++k) {
      const MintPair pair = node.pairs[k];
      offer(WalkHop{pair.pool, pair.side}, other_mint(pools[pair.pool], pair.side));
    }
  };
  BestRouteVisitor visit(pools, input, output, amount, result);
  walk_routes(input, output, RouteWalkRules{.simple_paths = true}, graph_hops, visit);
  return result;
}

void find_routes(UiState& ui) {
  StateLock held(*ui.app);
  find_routes(held, ui);
}

void find_routes(const StateLock& held, UiState& ui) {
  TradeForm& form = ui.trade;
  const PoolInfo* selected =
      form.has_pool ? pool_by_key(held, ui.app->pool_map, form.pool) : nullptr;
  if (selected == nullptr) {
    form.routes = RouteComparison{};
    return;
  }

  std::array<RoutePool, kRoutePools> pools;
  size_t count = 0;
  for (const PoolInfo& info : ui.app->pool_map.entries) {
    if (count == kRoutePools) break;
    const PoolViewFields& p = info.pool;
    if (p.balance0 == 0 && p.balance1 == 0) continue;
    pools[count++] =
        RoutePool{info.address, p.mint0, p.mint1, p.balance0, p.balance1, p.amp, p.fee_bps};
  }
  if (count < 2) {
    form.routes = RouteComparison{};
    return;
  }

  const PoolViewFields& sel = selected->pool;
  const bool buy = form.direction == kTradeBuy;
  const Pubkey& input = buy ? sel.mint1 : sel.mint0;
  const Pubkey& output = buy ? sel.mint0 : sel.mint1;
  const uint64_t reserve_in = buy ? sel.balance1 : sel.balance0;
  const uint64_t reserve_out = buy ? sel.balance0 : sel.balance1;
  const uint8_t decimals = buy ? selected->decimals1 : selected->decimals0;

  const uint64_t amount = route_search_amount(form.amount.view(), decimals);
  const uint64_t direct_out = quote_swap_out(reserve_in, reserve_out, amount, sel.amp, sel.fee_bps);
  form.routes = search_routes(std::span(pools.data(), count), input, output, amount, direct_out);

  const RouteQuote best = best_route(form.routes);
  if (!best.valid) {
    form.route_hops = 0;
    return;
  }
  form.route_pools = {pools[best.pools[0]].address, pools[best.pools[1]].address, Pubkey{}};
  if (best.hops == 3) form.route_pools[2] = pools[best.pools[2]].address;
  form.route_hops = best.hops;
}

RouteQuote best_route(const RouteComparison& routes) {
  const uint64_t two_out = routes.two_hop.valid ? routes.two_hop.final_out : 0;
  if (routes.three_hop.valid && routes.three_hop.final_out > two_out) return routes.three_hop;
  return routes.two_hop;
}

std::string_view token_label(const Pubkey& mint, std::array<char, kPubkeyBase58Max>& buffer) {
  for (const KnownToken& token : known_tokens()) {
    if (std::equal(token.mint_prefix.begin(), token.mint_prefix.end(), mint.bytes.begin())) {
      return token.symbol;
    }
  }
  if (is_zero_pubkey(mint)) return "----";
  return pubkey_prefix(mint, buffer, 4);
}

}  // namespace vmr::tui
