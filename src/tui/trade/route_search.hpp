// The trade form's route search: the direct swap on the selected pool against the best two-hop and
// three-hop routes through the other pools of the pool map. It runs on the main thread whenever the
// route view is on and the form changes; the route worker executes what it found.
//
// Everything lives in fixed arrays of one call: at most kRoutePools pools, kMintGraphMints mints
// and kMintGraphPairs pools per mint, so one search makes at most 16 x 16 x 16 three-hop quotes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "trading/strategy/mint_index.hpp"
#include "tui/state/route_quote.hpp"

namespace vmr::tui {

class StateLock;
struct UiState;

inline constexpr size_t kRoutePools = 128;
inline constexpr size_t kMintGraphMints = 64;
inline constexpr size_t kMintGraphPairs = 16;

// One pool a mint belongs to; side 0 when the mint is the pool's first mint, 1 when its second.
struct MintPair {
  uint16_t pool = 0;
  uint8_t side = 0;
};

struct MintNode {
  Pubkey mint;
  std::array<MintPair, kMintGraphPairs> pairs{};
  uint8_t pair_count = 0;
};

// Which pools each mint is traded in, built afresh by every search on the shared index rules of
// trading/strategy/mint_index.hpp (the strategy scan's MintTable follows the same rules, only
// larger and without the side).
struct MintGraph {
  std::array<MintNode, kMintGraphMints> nodes{};
  uint8_t count = 0;
};

}  // namespace vmr::tui

template <>
struct vmr::MintIndexShape<vmr::tui::MintGraph> {
  static constexpr auto entries = &tui::MintGraph::nodes;
  static constexpr auto count = &tui::MintGraph::count;
  static constexpr auto key = &tui::MintNode::mint;
  static constexpr auto refs = &tui::MintNode::pairs;
  static constexpr auto ref_count = &tui::MintNode::pair_count;
  static tui::MintPair ref(uint16_t pool, uint8_t side) { return {pool, side}; }
};

namespace vmr::tui {

// Adds (pool, side) to `mint`'s pairs, appending the mint when it is new. A mint that finds the
// graph full, and a pair that finds its mint holding kMintGraphPairs pairs, are dropped.
void mint_graph_add(MintGraph& graph, const Pubkey& mint, uint16_t pool, uint8_t side);

// The index of `mint` in insertion order, or none.
std::optional<uint8_t> mint_graph_find(const MintGraph& graph, const Pubkey& mint);

// One pool as the search sees it: copied from the pool map, in the map's iteration order.
struct RoutePool {
  Pubkey address;
  Pubkey mint0;
  Pubkey mint1;
  uint64_t balance0 = 0;
  uint64_t balance1 = 0;
  uint64_t amp = 0;
  uint64_t fee_bps = 0;
};

// The graph over the first kRoutePools of `pools`: each pool's first mint, then its second.
void build_mint_graph(MintGraph& graph, std::span<const RoutePool> pools);

// What one search finds for a trade of `amount` from `input` to `output` whose direct quote is
// `direct_out`: the best two-hop and three-hop routes that beat it (strictly; among equal outputs
// the route reached first in list order).
RouteComparison search_routes(std::span<const RoutePool> pools, const Pubkey& input,
                              const Pubkey& output, uint64_t amount, uint64_t direct_out);

// Searches for the trade form of `ui`: writes its route comparison, and when the best route is
// valid the route pool addresses and hop count (else the hop count 0). With no selected pool, a
// selected pool missing from the map or fewer than two non-empty pools, the comparison is zeroed
// and the route fields are left as they are. Takes the state lock itself for the whole search.
void find_routes(UiState& ui);
// The same search for a caller that holds the lock (the key handlers).
void find_routes(const StateLock& held, UiState& ui);

// The three-hop route when it is valid and beats the two-hop one (or there is none), else the
// two-hop record, valid or not.
RouteQuote best_route(const RouteComparison& routes);

// A short name of `mint` in `buffer`: the known token's symbol when its first four bytes match a
// known mint's, "----" for the all-zero key, else the first four characters of its base58 text.
std::string_view token_label(const Pubkey& mint, std::array<char, kPubkeyBase58Max>& buffer);

}  // namespace vmr::tui
