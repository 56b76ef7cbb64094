/*
 * Checks the theme table's names, two complete palettes, the contrast of all the palettes and the
 * installing of a theme. Two helpers do the groundwork: one turns a palette into a line of hex
 * text that is easy to compare, the other computes a contrast ratio. The install test changes the
 * process-wide palette and ends with theme 0 active.
 */
#include "tui/ui/themes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace vmr::tui {
namespace {

// The position is the theme's index. Settings files store the name, so renaming a theme here and
// in the table would make saved lines for it be skipped.
constexpr std::string_view kThemesTestNames[kThemeCount] = {
    "GitHub Dark",
    "Dracula",
    "Monokai",
    "Nord",
    "Solarized Dark",
    "Gruvbox",
    "Tokyo Night",
    "Catppuccin Mocha",
    "Catppuccin Frappe",
    "One Dark",
    "Ayu Dark",
    "Ayu Mirage",
    "Everforest Dark",
    "Kanagawa",
    "Rose Pine",
    "Rose Pine Moon",
    "Material Dark",
    "Palenight",
    "Nightfox",
    "Synthwave 84",
    "Horizon",
    "Vesper",
    "Poimandres",
    "Solarized Light",
    "GitHub Light",
    "High Contrast",
    "Cyberpunk",
    "DOS",
    "E-Ink",
    "Paper",
    "Night Owl",
    "Cobalt2",
    "Shades of Purple",
    "Oceanic Next",
    "Andromeda",
    "Laserwave",
    "Zenburn",
    "Tango Dark",
    "Ubuntu",
    "Atom One Light",
    "Amber CRT",
    "Green CRT",
    "Blue CRT",
    "Neon City",
    "Ice Dark",
    "Sunset",
    "Forest",
    "Midnight",
    "Warm Dark",
    "Flat Dark",
    "Discord",
    "Twitter/X",
    "4chan",
    "Telegram",
    "Bloomberg",
    "Signal",
    "Matrix",
    "Bluesky",
    "Snapchat",
    "WhatsApp",
    "Reddit",
    "Slack",
    "Instagram",
    "TikTok",
    "Facebook",
    "YouTube",
    "Twitch",
    "LinkedIn",
    "iMessage",
    "Line",
    "WeChat",
    "Mastodon",
    "Catppuccin Latte",
    "Gruvbox Light",
    "Ayu Light",
    "Rose Pine Dawn",
    "Tokyo Day",
    "Nord Light",
    "Everforest Light",
    "Breeze",
    "Mint Cream",
    "Warm Light",
};

std::string themes_test_hex(const Palette& p) {
  std::string out;
  for (const Colour& c : p) {
    // Six hex digits, a blank and the terminating zero fill the eight bytes exactly.
    char cell[8];
    std::snprintf(cell, sizeof cell, "%02x%02x%02x ", c.r, c.g, c.b);
    out += cell;
  }
  // Drops the blank after the last colour; a palette is never empty, so there is a character to
  // remove.
  out.pop_back();
  return out;
}

// Contrast ratio of two colours as accessibility guidelines define it (1 to 21).
double themes_test_contrast(Colour a, Colour b) {
  // Undoes the sRGB gamma: stored channel values are not proportional to light, and the weights
  // below apply only to linear values.
  auto channel = [](uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  auto luminance = [&](Colour c) {
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // Taking max and min makes the order of the arguments irrelevant, and the 0.05 keeps black from
  // dividing by zero. White on black gives 1.05 / 0.05 = 21, equal colours give 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(TuiThemes, NamesInIndexOrderAndLookup) {
  for (size_t i = 0; i < kThemeCount; ++i) {
    EXPECT_EQ(theme_table()[i].name, kThemesTestNames[i]) << i;
    // Looking up each name must lead back to its own index, which also fails if two themes share a
    // name.
    EXPECT_EQ(find_theme(kThemesTestNames[i]), i);
  }
  EXPECT_EQ(find_theme("dracula"), kThemeCount);
  EXPECT_EQ(find_theme("Dracula "), kThemeCount);
  EXPECT_EQ(theme_name_at(82), "GitHub Dark");
  // 81 + 82 is 163, and 163 modulo 82 is 81 again.
  EXPECT_EQ(theme_name_at(81 + 82), "Warm Light");
}

TEST(TuiThemes, GivenPalettes) {
  EXPECT_EQ(themes_test_hex(theme_table()[0].palette),
            "0d1117 c9d1d9 6e7681 30363d 1f6feb ffffff 161b22 8b949e 3fb950 f85349 d29a22 "
            "58a6ff bc8cff 3fb950 f0883e 3fb950 f85349 58a6ff 12171e 1c2128 30363d");
  EXPECT_EQ(themes_test_hex(theme_table()[1].palette),
            "282a36 f8f8f2 6272a4 44475a bd93f9 282a36 21222c 6272a4 50fa7b ff5555 f1fa8c "
            "8be9fd bd93f9 50fa7b ffb86c 50fa7b ff5555 8be9fd 2d303e 333646 44475a");
}

TEST(TuiThemes, EveryPaletteIsReadable) {
  using S = PaletteSlot;
  for (const Theme& theme : theme_table()) {
    SCOPED_TRACE(std::string(theme.name));
    const Palette& p = theme.palette;
    auto at = [&](S slot) { return p[static_cast<size_t>(slot)]; };
    // Ordinary text is drawn on any of these four backgrounds, so it must reach 4.5 on each one,
    // not just on the main one.
    for (S back : {S::Background, S::InputBackground, S::SecondaryBackground, S::PopupBackground}) {
      EXPECT_GE(themes_test_contrast(at(S::Text), at(back)), 4.5) << static_cast<int>(back);
    }
    EXPECT_GE(themes_test_contrast(at(S::AccentText), at(S::Accent)), 4.5);
    EXPECT_GE(themes_test_contrast(at(S::Dim), at(S::Background)), 3.0);
    EXPECT_GE(themes_test_contrast(at(S::Muted), at(S::Background)), 3.0);
    // Walks slots 8 to 17 by number, so the loop depends on the order of PaletteSlot; a slot
    // inserted in that range is checked too.
    for (size_t slot = static_cast<size_t>(S::Positive); slot <= static_cast<size_t>(S::Focus);
         ++slot) {
      EXPECT_GE(themes_test_contrast(p[slot], at(S::Background)), 3.0) << slot;
    }
  }
}

TEST(TuiThemes, InstallCopiesThePaletteModuloTheCount) {
  install_theme(1);
  EXPECT_EQ(active_palette(), theme_table()[1].palette);
  EXPECT_EQ(palette_colour(PaletteSlot::Negative), Colour::hex(0xff5555));
  // 85 modulo 82 is 3, so the index wraps and does not read past the table.
  install_theme(82 + 3);
  EXPECT_EQ(active_palette(), theme_table()[3].palette);
  install_theme(0);
  EXPECT_EQ(palette_colour(PaletteSlot::Background), Colour::hex(0x0d1117));
  // The background argument is left out, so the style must take the theme's Background slot.
  const Style style = palette_style(PaletteSlot::Positive);
  EXPECT_EQ(style.fg, Colour::hex(0x3fb950));
  EXPECT_EQ(style.bg, Colour::hex(0x0d1117));
  EXPECT_FALSE(style.bold);
}

}  // namespace
}  // namespace vmr::tui
