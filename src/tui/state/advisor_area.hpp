// The advisor's parts of the shared state besides its chat ring: the answer the model is
// streaming, and the one board post the model asked for that waits for the user's confirmation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tui/state/feed_state.hpp"
#include "tui/state/fixed_text.hpp"

namespace vmr::tui {

inline constexpr size_t kStreamText = 2048;

// The model's answer as it arrives; the chat panel shows it live while `streaming` is set. Only
// the model road writes it, and committing or aborting the stream are the only ways to clear it.
struct AdvisorStream {
  FixedText<kStreamText> text;
  bool streaming = false;
};

// A post the model asked for. It is not sent until the user confirms it; a newer request
// replaces it.
struct PendingPost {
  bool present = false;
  uint8_t board = 0;                     // index into the feed's board table
  FixedText<kBoardNameText> board_name;  // as the model named it, for the confirmation
  FixedText<kFeedItemText> text;
};

}  // namespace vmr::tui
