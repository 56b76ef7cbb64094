// The records of the trade form's route search: one candidate route of two or three hops, and the
// comparison of the direct swap on the selected pool with the best route of each length. They live
// in the screen's trade form, which the route worker reads under the state lock.
#pragma once

#include <array>
#include <cstdint>

#include "tui/state/fixed_text.hpp"

namespace vmr::tui {

// "AAAAAAAA -> BBBBBBBB -> CCCCCCCC -> DDDDDDDD" fits with room to spare.
inline constexpr size_t kRouteLabelBytes = 56;

struct RouteQuote {
  uint64_t final_out = 0;  // quoted output of the route's last hop
  uint64_t hop1_out = 0;
  uint64_t hop2_out = 0;              // three-hop routes only; 0 for two hops
  std::array<uint16_t, 3> pools{};    // indexes into the search's pool list (third 0 for 2 hops)
  uint8_t valid = 0;                  // 1 when this record holds a route
  uint8_t hops = 0;                   // 2 or 3
  std::array<uint8_t, 3> sides{};     // per hop: 0 when its input is the pool's first mint
  FixedText<kRouteLabelBytes> label;  // token labels joined by " -> "
};

struct RouteComparison {
  uint64_t direct_out = 0;  // quoted output of the selected pool itself
  RouteQuote two_hop;
  RouteQuote three_hop;
};

}  // namespace vmr::tui
