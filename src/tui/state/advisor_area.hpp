// The advisor's parts of the shared state besides its chat ring: what its two threads share (the
// chat worker's busy flag, the monitor's cadences and its reflection memory), the answer the model
// is streaming, and the one board post the model asked for that waits for the user's confirmation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tui/state/confirm_ask.hpp"
#include "tui/state/feed_state.hpp"
#include "tui/state/fixed_text.hpp"

namespace vmr::tui {

inline constexpr size_t kStreamText = 2048;

// Written by the advisor's monitor and chat worker under the state lock.
struct AdvisorWatch {
  bool thinking = false;  // the chat worker is answering an input
  // Unix seconds of each cadence's last run; 0 at start, so the first cycle runs every one.
  int64_t last_risk_scan = 0;
  int64_t last_opportunity_scan = 0;
  int64_t last_reflection = 0;
  int64_t last_social_cycle = 0;
  int64_t last_agent_post = 0;
  // What the last reflection saw; a fresh start counts as a thriving wallet with nothing open.
  uint8_t last_risk_count = 0;
  uint8_t last_tier = 4;
  uint8_t last_position_count = 0;
  uint8_t stagnation = 0;  // reflections in a row without a change, saturating
};

// The model's answer as it arrives; the chat panel shows it live while `streaming` is set. Only
// the model road writes it, and committing or aborting the stream are the only ways to clear it.
struct AdvisorStream {
  FixedText<kStreamText> text;
  bool streaming = false;
};

// A post the model asked for. It is not sent until the user confirms it, by the one rule of every
// question (confirm_ask.hpp), once the question is on screen; a newer request replaces it.
struct PendingPost {
  bool present = false;
  uint8_t board = 0;                     // index into the feed's board table
  FixedText<kBoardNameText> board_name;  // as the model named it, for the confirmation
  FixedText<kFeedItemText> text;
  bool asked = false;       // the question is in the chat: a y before it answers nothing
  ConfirmAsk ask;           // when it was put, and the y that waits
  bool again_said = false;  // the chat has asked for the y again
};

}  // namespace vmr::tui
