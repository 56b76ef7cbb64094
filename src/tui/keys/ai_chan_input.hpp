// The AI and Chan panels' keys (declared with the other hooks in tui/keys/panel_hooks.hpp): the AI
// input line and the Chan composer, the navigation over boards, threads and posts shared by the
// AI panel's Debates mode and the Chan panel, and what a submitted line becomes: a question for
// the advisor, a post queued for the relay, a new board or a new thread. While a post the model
// asked for waits, the AI panel answers only y (queue it) or n and Esc (drop it). Every change is
// made under the state lock, since the relay and advisor threads write the same record.
#pragma once

#include <cstdint>

#include "tui/keys/panel_hooks.hpp"

namespace vmr::tui {

// The Trader chat's scroll: j and Down stop here, Page Up at the top of the u16 range.
inline constexpr uint16_t kChatScrollMax = 200;
inline constexpr uint16_t kChatPageStep = 10;
// The Chan posts view's cursor stops at the top of the u16 range (drawn as the last post).
inline constexpr uint16_t kPostCursorEnd = 65535;
// Fold bits: cursors above the last bit share it.
inline constexpr uint16_t kLastFoldBit = 127;
// Characters the Chan search holds.
inline constexpr size_t kChanSearchChars = 63;

}  // namespace vmr::tui
