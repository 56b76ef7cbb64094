// Terminal-application keys in tests, as the input reader delivers them.
#pragma once

#include <cstdint>

#include "tui/state/tui_event.hpp"

namespace vmr::testing {

// A printable key types its character, Shift+letter the upper-case one; Ctrl and Alt type none.
inline tui::KeyPress tui_key_press(uint32_t codepoint, uint8_t mods = 0) {
  tui::KeyPress key;
  key.codepoint = codepoint;
  key.mods = mods;
  if (codepoint >= 32 && codepoint <= 126 && (mods & ~tui::kModShift) == 0) {
    const bool upper = (mods & tui::kModShift) != 0 && codepoint >= 'a' && codepoint <= 'z';
    key.text[0] = static_cast<char>(upper ? codepoint - 'a' + 'A' : codepoint);
    key.text_len = 1;
  }
  return key;
}

}  // namespace vmr::testing
