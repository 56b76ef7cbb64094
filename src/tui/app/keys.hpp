// The pair label of the run loop's lists; the key dispatch itself is tui/keys/keys.hpp.
#pragma once

#include <string_view>

#include "tui/data/pool_map.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// The pool's two token symbols joined by "/" when both are known, else "???/???".
std::string pair_label(const PoolInfo& pool);

}  // namespace vmr::tui
