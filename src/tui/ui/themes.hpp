// Colour themes of the terminal application: 82 named palettes of 21 colours, and the active
// palette that every panel draws with. Panels name colours by slot and role, never as fixed
// colours, so installing another theme recolours the next frame at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "tui/term/screen.hpp"

namespace vmr::tui {

// The roles of the palette slots.
enum class PaletteSlot : uint8_t {
  Background = 0,
  Text = 1,
  Dim = 2,
  Border = 3,
  Accent = 4,      // selection background
  AccentText = 5,  // text on the accent
  InputBackground = 6,
  Muted = 7,
  Positive = 8,
  Negative = 9,
  Warning = 10,
  Info = 11,  // also links
  Highlight = 12,
  StablePool = 13,
  VolatilePool = 14,
  Connected = 15,
  Offline = 16,
  Focus = 17,  // the focus ring
  SecondaryBackground = 18,
  PopupBackground = 19,
  SecondBorder = 20,  // also the empty track of bars and gauges
};

inline constexpr size_t kPaletteSlots = 21;
using Palette = std::array<Colour, kPaletteSlots>;

struct Theme {
  std::string_view name;
  Palette palette;
};

inline constexpr size_t kThemeCount = 82;

// Every theme, in index order (0 GitHub Dark .. 81 Warm Light).
std::span<const Theme, kThemeCount> theme_table();

// The name of theme `index` modulo kThemeCount.
std::string_view theme_name_at(size_t index);

// The index of the theme named exactly `name` (case matters), or kThemeCount when none is.
size_t find_theme(std::string_view name);

// Copies the palette of theme `index` modulo kThemeCount into the active palette. The active
// palette belongs to the main thread, which installs themes and draws.
void install_theme(size_t index);

const Palette& active_palette();
// The active palette's colour of `slot`.
Colour palette_colour(PaletteSlot slot);
// A cell style of the active palette: `fg` on `bg`.
Style palette_style(PaletteSlot fg, PaletteSlot bg = PaletteSlot::Background);
// The same in bold.
Style palette_bold(PaletteSlot fg, PaletteSlot bg = PaletteSlot::Background);
// The dimmed text of hints and secondary columns.
inline Style dim_style() { return palette_style(PaletteSlot::Dim); }

}  // namespace vmr::tui
