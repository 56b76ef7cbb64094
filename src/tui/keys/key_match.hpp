// How a key binding matches a key press: by code point and modifiers, or by the text the key
// produced, so that the binding Shift+H also matches a key that types an upper-case H and "?"
// matches however the terminal reports the shifted slash.
#pragma once

#include <cstdint>

#include "tui/state/tui_event.hpp"

namespace vmr::tui {

// True when `key` is the binding (`codepoint`, `mods`). A printable binding without modifiers,
// or a letter with Shift, also matches by the one character it types.
inline bool key_is(const KeyPress& key, uint32_t codepoint, uint8_t mods = 0) {
  if (key.codepoint == codepoint && key.mods == mods) return true;
  if (codepoint < 32 || codepoint > 126 || key.text_len != 1) return false;
  uint32_t typed = codepoint;
  if (mods == kModShift && codepoint >= 'a' && codepoint <= 'z') {
    typed = codepoint - 'a' + 'A';
  } else if (mods != 0) {
    return false;
  }
  return static_cast<unsigned char>(key.text[0]) == typed;
}

inline bool is_ctrl_c(const KeyPress& key) {
  return (key.codepoint == 'c' || key.codepoint == 3) && (key.mods & kModCtrl) != 0;
}
inline bool is_ctrl_z(const KeyPress& key) {
  return (key.codepoint == 'z' || key.codepoint == 26) && (key.mods & kModCtrl) != 0;
}

// The list keys every panel shares: j or Down, k or Up, and b or Escape to go back.
inline bool is_down(const KeyPress& key) { return key_is(key, 'j') || key_is(key, kKeyDown); }
inline bool is_up(const KeyPress& key) { return key_is(key, 'k') || key_is(key, kKeyUp); }
inline bool is_back(const KeyPress& key) { return key_is(key, 'b') || key_is(key, kKeyEscape); }

// A key that types one character from 32 to 126: that character, else 0.
inline char printable_char(const KeyPress& key) {
  if (key.text_len == 1) {
    const auto c = static_cast<unsigned char>(key.text[0]);
    if (c >= 32 && c <= 126) return static_cast<char>(c);
  }
  if (key.text_len == 0 && (key.mods & ~kModShift) == 0 && key.codepoint >= 32 &&
      key.codepoint <= 126) {
    return static_cast<char>(key.codepoint);
  }
  return 0;
}

}  // namespace vmr::tui
