// The panels of the terminal application and the order in which the visible ones are listed
// (for focus, Tab and the layout).
#pragma once

#include <array>
#include <cstdint>

namespace vmr::tui {

enum class PanelKind : uint8_t {
  Stats = 0,
  Pools = 1,
  Detail = 2,
  Wallet = 3,
  Events = 4,
  Farms = 5,
  ML = 6,
  DeFi = 7,
  AI = 8,
  Trade = 9,
  Chan = 10,
};

inline constexpr size_t kPanelKinds = 11;

// Trade first, then Stats to AI, then Chan.
inline constexpr std::array<PanelKind, kPanelKinds> kPanelTabOrder = {
    PanelKind::Trade,  PanelKind::Stats,  PanelKind::Pools, PanelKind::Detail,
    PanelKind::Wallet, PanelKind::Events, PanelKind::Farms, PanelKind::ML,
    PanelKind::DeFi,   PanelKind::AI,     PanelKind::Chan};

}  // namespace vmr::tui
