#include "tui/app/keys.hpp"

#include <string>

namespace vmr::tui {
namespace {

// A binding matches by code point and modifiers, or by the text the key produced.
bool is_key(const KeyPress& key, char c, uint8_t mods) {
  if (key.codepoint == static_cast<unsigned char>(c) && key.mods == mods) return true;
  return mods == 0 && key.text_len == 1 && key.text[0] == c;
}

}  // namespace

KeyOutcome handle_key(UiState& ui, const KeyPress& key) {
  if (is_key(key, 'c', kModCtrl)) return KeyOutcome::Quit;
  if (is_key(key, 'q', 0)) {
    if (ui.overlays.quit_pending) return KeyOutcome::Quit;
    ui.overlays.quit_pending = true;
    return KeyOutcome::Handled;
  }
  ui.overlays.quit_pending = false;
  return KeyOutcome::Handled;
}

std::string pair_label(const PoolInfo& pool) {
  if (pool.symbol0_len == 0 || pool.symbol1_len == 0)
    return "??\?/??\?";  // escaped: "??/" would read as a trigraph
  std::string label(pool.symbol0_view());
  label += '/';
  label += pool.symbol1_view();
  return label;
}

}  // namespace vmr::tui
