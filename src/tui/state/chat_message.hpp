// One message of the advisor's chat log, and the ring of the last 64 that the shared state keeps.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tui/state/ring.hpp"

namespace vmr::tui {

inline constexpr size_t kChatText = 512;
inline constexpr size_t kChatMessages = 64;

// Role 0 is text the user typed; the advisor defines the others.
inline constexpr uint8_t kChatRoleUser = 0;

struct ChatMessage {
  int64_t time = 0;                    // Unix seconds; 0 until the message is pushed
  uint16_t length = 0;                 // bytes used in `text`
  uint8_t role = 0;                    // low 3 bits
  std::array<char, kChatText> text{};  // the rest after `length` is zero
  uint8_t tag = 0;                     // low 5 bits; 0 for plain text
  uint8_t continuation = 0;            // 1 on every chunk of a streamed answer after the first
  uint8_t turn = 0;                    // the advisor's turn number

  std::string_view view() const { return {text.data(), length}; }
};

using ChatRing = Ring<ChatMessage, kChatMessages>;

// A message of `role` and `tag` with the first 512 bytes of `text`; time, continuation and turn 0.
ChatMessage tui_make_chat_message(uint8_t role, std::string_view text, uint8_t tag);

}  // namespace vmr::tui
