// The feed state: the part of the shared state that the relay client, the advisor threads and the
// chan and feed panels share (boards, threads, rings of posts, the outbox), together with the
// advisor's chat ring and the relay identity. It lives inside the AppState and shares its lock,
// except the agents-running flag, which is read without it.
#pragma once

#include <array>
#include <cstdint>

#include "core/base58.hpp"
#include "tui/state/chat_message.hpp"
#include "tui/state/fixed_text.hpp"
#include "tui/state/shared_flag.hpp"

namespace vmr::tui {

inline constexpr size_t kRelayUrlText = 128;

// The key the relay client signs with. The seed is never kept in the clear: it is stored XOR-ed
// with a random mask and unmasked, under the lock, only for a signature.
struct RelayIdentity {
  bool present = false;
  std::array<uint8_t, 32> mask{};
  Pubkey public_key;
  std::array<uint8_t, 32> masked_seed{};  // seed XOR mask
};

struct FeedState {
  FixedText<kRelayUrlText> relay_url;
  bool relay_connected = false;
  RelayIdentity relay_identity;
  bool composer_open = false;  // the social composer takes the keyboard
  // Set by start-up before the advisor threads start, cleared at shutdown; they end when it is
  // clear.
  SharedFlag agents_running;
  ChatRing chat;
  // Copies of two user settings for the threads that cannot read the UiState: the skin of the
  // social feed panel (0..22) and whether the advisor may post to the boards on its own.
  uint8_t social_layout = 0;
  bool agent_auto_post = false;
  // The findings ring, the boards, threads, post rings, outbox and panel cursors join here.
};

// The built-in start image that every new AppState copies its feed state from.
const FeedState& default_feed_state();

}  // namespace vmr::tui
