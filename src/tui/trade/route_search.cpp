#include "tui/trade/route_search.hpp"

#include <algorithm>
#include <cstring>

#include "core/known_tokens.hpp"
#include "pool/quote.hpp"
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
    const size_t n = std::min(part.size(), text.size() - length);
    std::memcpy(text.data() + length, part.data(), n);
    length += n;
  };
  for (size_t k = 0; k < mints.size(); ++k) {
    if (k > 0) append(" -> ");
    std::array<char, kPubkeyBase58Max> buffer;
    append(token_label(*mints[k], buffer).substr(0, kLabelTokenBytes));
  }
  label.assign({text.data(), length});
}

}  // namespace

void mint_graph_add(MintGraph& graph, const Pubkey& mint, uint16_t pool, uint8_t side) {
  MintNode* node = nullptr;
  if (auto found = mint_graph_find(graph, mint)) {
    node = &graph.nodes[*found];
  } else {
    if (graph.count >= kMintGraphMints) return;
    node = &graph.nodes[graph.count++];
    node->mint = mint;
    node->pair_count = 0;
  }
  if (node->pair_count >= kMintGraphPairs) return;
  node->pairs[node->pair_count++] = MintPair{pool, side};
}

std::optional<uint8_t> mint_graph_find(const MintGraph& graph, const Pubkey& mint) {
  for (uint8_t k = 0; k < graph.count; ++k) {
    if (graph.nodes[k].mint == mint) return k;
  }
  return std::nullopt;
}

RouteComparison search_routes(std::span<const RoutePool> pools, const Pubkey& input,
                              const Pubkey& output, uint64_t amount, uint64_t direct_out) {
  RouteComparison result;
  result.direct_out = direct_out;
  if (amount == 0) return result;

  MintGraph graph;
  const size_t count = std::min(pools.size(), kRoutePools);
  for (size_t k = 0; k < count; ++k) {
    mint_graph_add(graph, pools[k].mint0, static_cast<uint16_t>(k), 0);
    mint_graph_add(graph, pools[k].mint1, static_cast<uint16_t>(k), 1);
  }
  const auto in_index = mint_graph_find(graph, input);
  if (!in_index) return result;

  RouteQuote& two = result.two_hop;
  RouteQuote& three = result.three_hop;
  const MintNode& in_node = graph.nodes[*in_index];
  for (uint8_t a = 0; a < in_node.pair_count; ++a) {
    const MintPair p1 = in_node.pairs[a];
    const RoutePool& pool1 = pools[p1.pool];
    const Pubkey& mid1 = other_mint(pool1, p1.side);
    // A pool of the traded pair itself is the direct swap, not a route.
    if (mid1 == output || mid1 == input) continue;
    const uint64_t out1 = hop_quote(pool1, p1.side, amount);
    if (out1 == 0) continue;
    const auto mid1_index = mint_graph_find(graph, mid1);
    if (!mid1_index) continue;

    const MintNode& mid1_node = graph.nodes[*mid1_index];
    for (uint8_t b = 0; b < mid1_node.pair_count; ++b) {
      const MintPair p2 = mid1_node.pairs[b];
      if (p2.pool == p1.pool) continue;
      const RoutePool& pool2 = pools[p2.pool];
      const Pubkey& other2 = other_mint(pool2, p2.side);
      if (other2 == output) {
        const uint64_t out2 = hop_quote(pool2, p2.side, out1);
        if (out2 == 0) continue;
        if (out2 > direct_out && out2 > two.final_out) {
          two = RouteQuote{};
          two.final_out = out2;
          two.hop1_out = out1;
          two.pools = {p1.pool, p2.pool, 0};
          two.sides = {p1.side, p2.side, 0};
          two.valid = 1;
          two.hops = 2;
          const Pubkey* names[] = {&input, &mid1, &output};
          write_label(two.label, names);
        }
        continue;
      }
      if (other2 == input || other2 == mid1) continue;
      const Pubkey& mid2 = other2;
      const uint64_t out2 = hop_quote(pool2, p2.side, out1);
      if (out2 == 0) continue;
      const auto mid2_index = mint_graph_find(graph, mid2);
      if (!mid2_index) continue;

      const MintNode& mid2_node = graph.nodes[*mid2_index];
      for (uint8_t c = 0; c < mid2_node.pair_count; ++c) {
        const MintPair p3 = mid2_node.pairs[c];
        if (p3.pool == p1.pool || p3.pool == p2.pool) continue;
        const RoutePool& pool3 = pools[p3.pool];
        if (other_mint(pool3, p3.side) != output) continue;
        const uint64_t out3 = hop_quote(pool3, p3.side, out2);
        if (out3 == 0) continue;
        if (out3 > direct_out && out3 > three.final_out) {
          three = RouteQuote{};
          three.final_out = out3;
          three.hop1_out = out1;
          three.hop2_out = out2;
          three.pools = {p1.pool, p2.pool, p3.pool};
          three.sides = {p1.side, p2.side, p3.side};
          three.valid = 1;
          three.hops = 3;
          const Pubkey* names[] = {&input, &mid1, &mid2, &output};
          write_label(three.label, names);
        }
      }
    }
  }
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
  return pubkey_to_base58(mint, buffer).substr(0, 4);
}

}  // namespace vmr::tui
