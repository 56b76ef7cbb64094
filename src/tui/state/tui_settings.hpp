// The terminal application's user settings as the screen record holds them. Their file, pages and
// changes are tui/ui/settings.hpp's.
#pragma once

#include <cstdint>

namespace vmr::tui {

struct TuiSettings {
  uint16_t refresh_rate_ms = 5000;
  uint16_t rpc_timeout_ms = 10000;
  uint16_t polling_interval_ms = 5000;
  uint16_t default_panels = 23;  // panel bit mask
  uint8_t color_theme = 0;       // index into the theme table
  bool show_empty_pools = false;
  bool show_raw_amounts = true;
  uint8_t social_layout = 0;    // index into the social layouts
  uint8_t default_network = 1;  // a `Network` value
  bool ws_enabled = true;
  uint8_t default_side = 0;  // 0 buy, 1 sell
  bool confirm_trades = true;
  uint8_t default_order_type = 0;  // 0 market, 1 limit
  // The advisor posts to the boards on its own only when the user turned this on.
  bool agent_auto_post = false;

  friend bool operator==(const TuiSettings&, const TuiSettings&) = default;
};

}  // namespace vmr::tui
