/*
 * Builds one chat message from a text, cut on a character boundary.
 */
#include "tui/state/chat_message.hpp"

#include <algorithm>

#include "core/strings.hpp"

namespace vmr::tui {

ChatMessage tui_make_chat_message(uint8_t role, std::string_view text, uint8_t tag) {
  ChatMessage m;
  // Cut before the copy, which trusts `length` to fit the array.
  text = utf8_prefix(text, kChatText);
  m.length = static_cast<uint16_t>(text.size());
  std::copy_n(text.data(), m.length, m.text.data());
  m.role = role & 7;
  m.tag = tag & 31;
  return m;
}

}  // namespace vmr::tui
