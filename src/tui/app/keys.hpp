// Key dispatch of the run loop. For now the keys that end the application: Ctrl+C at once, and q
// twice (the first sets a pending quit, which any other key clears).
#pragma once

#include <string_view>

#include "tui/data/pool_map.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

enum class KeyOutcome : uint8_t { Handled, Quit };

KeyOutcome handle_key(UiState& ui, const KeyPress& key);

// The pool's two token symbols joined by "/" when both are known, else "???/???".
std::string pair_label(const PoolInfo& pool);

}  // namespace vmr::tui
