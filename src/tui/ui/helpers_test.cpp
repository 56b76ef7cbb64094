/*
 * Unit tests for the formatting and drawing helpers. The formatters are checked at their range
 * limits and with buffers one or more characters too short. The drawing helpers paint into an
 * in-memory Screen, whose rows are then compared as text and whose cells are compared by style, so
 * both the characters and the colours are covered.
 */
#include "tui/ui/helpers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/tui_screen.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

using testing::tui_screen_row;

TEST(TuiHelpers, AgesAreCompact) {
  struct Case {
    int64_t seconds;
    std::string_view text;
  };
  // Pairs on either side of each unit change: 59 and 60, 3599 and 3600, 86399 and 86400. The last
  // case is 36500 days, which the cap turns into 999.
  const Case cases[] = {
      {-5, "now"},    {0, "now"},    {59, "now"},
      {60, "1m"},     {3599, "59m"}, {3600, "1h"},
      {86399, "23h"}, {86400, "1d"}, {100LL * 365 * 86400, "999d"},
  };
  for (const Case& c : cases) {
    std::array<char, 16> buffer{};
    EXPECT_EQ(format_age(buffer, c.seconds), c.text) << c.seconds;
  }
  // "10h" needs three characters, so two must give the placeholder.
  std::array<char, 2> small{};
  EXPECT_EQ(format_age(small, 3600 * 10), "?");
}

TEST(TuiHelpers, TagsMillisAndDigits) {
  std::array<char, 8> tag{};
  EXPECT_EQ(format_index_tag(tag, 255), "#255");
  EXPECT_EQ(format_index_tag(tag, 0), "#0");
  // "#255" is four characters long, one more than this buffer holds.
  std::array<char, 3> short_tag{};
  const auto refused = format_index_tag(short_tag, 255);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error::NoSpaceLeft);

  std::array<char, 32> millis{};
  EXPECT_EQ(format_millis(millis, 5000), "5000 ms");
  EXPECT_EQ(format_millis(millis, 0), "0 ms");
  std::array<char, 4> short_millis{};
  EXPECT_EQ(format_millis(short_millis, 5000), "?");

  std::array<char, 20> digits{};
  // Zero writes no digits, unlike format_millis above, which prints "0 ms".
  EXPECT_EQ(format_decimal(digits, 0), 0u);
  ASSERT_EQ(format_decimal(digits, 18446744073709551615ull), 20u);
  EXPECT_EQ(std::string_view(digits.data(), 20), "18446744073709551615");
  ASSERT_EQ(format_decimal(digits, 907), 3u);
  EXPECT_EQ(std::string_view(digits.data(), 3), "907");
}

TEST(TuiHelpers, DefiTabNames) {
  const std::string_view names[] = {"Farm", "Gov", "ML", "Book", "CL", "Lot", "VP", "Mig"};
  for (uint8_t tab = 0; tab < 8; ++tab) EXPECT_EQ(defi_tab_name(tab), names[tab]);
  // Only the low three bits count: 9 & 7 is 1, the second name.
  EXPECT_EQ(defi_tab_name(9), "Gov");
}

TEST(TuiHelpers, RuleAndFilledRows) {
  Screen screen(3, 6);
  draw_rule_row(screen.window());
  EXPECT_EQ(tui_screen_row(screen, 1), "------");
  EXPECT_EQ(cell_at(screen, 1, 5).style, palette_style(PaletteSlot::Border));
  const Style fill = palette_style(PaletteSlot::Text, PaletteSlot::Accent);
  // The child window starts at column 1 and is 4 wide, so its row covers screen columns 1 to 4 and
  // must leave columns 0 and 5 in the default style.
  fill_row(screen.window().child(1, 0, 4, 3), 2, fill);
  EXPECT_EQ(cell_at(screen, 2, 0).style, Style{});
  EXPECT_EQ(cell_at(screen, 2, 1).style, fill);
  EXPECT_EQ(cell_at(screen, 2, 4).style, fill);
  EXPECT_EQ(cell_at(screen, 2, 5).style, Style{});
}

// Builds an input line; of these fields draw_composer_line reads the text and the mode, which
// selects the prompt.
InputLine helpers_test_line(std::string_view text, uint8_t mode) {
  InputLine line;
  line.text.assign(text);
  line.mode = mode;
  line.open = true;
  return line;
}

TEST(TuiHelpers, ComposerLine) {
  {
    // Two rows are too few, so the screen must stay equal to a fresh one.
    Screen screen(2, 80);
    draw_composer_line(screen.window(), helpers_test_line("hello", kInputPost));
    EXPECT_EQ(screen, Screen(2, 80));
  }
  {
    // Far longer than the row: 78 letters remain between the blank in column 0 and the cursor in
    // column 79.
    const std::string text(200, 'a');
    Screen screen(5, 80);
    draw_composer_line(screen.window(), helpers_test_line(text, kInputNewThread));
    const std::string prompt = "New thread title: (Enter=send Esc=cancel)";
    EXPECT_EQ(tui_screen_row(screen, 2), prompt + std::string(80 - prompt.size(), ' '));
    EXPECT_EQ(tui_screen_row(screen, 3), " " + std::string(78, 'a') + "_");
    const Style input = palette_style(PaletteSlot::Text, PaletteSlot::InputBackground);
    EXPECT_EQ(cell_at(screen, 3, 0).style, input);
    EXPECT_EQ(cell_at(screen, 3, 78).style, input);
    EXPECT_EQ(cell_at(screen, 3, 79).style,
              palette_style(PaletteSlot::Highlight, PaletteSlot::InputBackground));
    // The bottom row stays untouched.
    EXPECT_EQ(tui_screen_row(screen, 4), std::string(80, ' '));
  }
  {
    // The smallest height that draws puts the prompt on row 0. At 30 columns the key hint is cut
    // off at the window's edge.
    Screen screen(3, 30);
    draw_composer_line(screen.window(), helpers_test_line("gm", kInputNewBoard));
    EXPECT_EQ(tui_screen_row(screen, 0), "New board name: (Enter=send Es");
    EXPECT_EQ(tui_screen_row(screen, 1), " gm_" + std::string(26, ' '));
  }
}

TEST(TuiHelpers, PairLabels) {
  PoolInfo info;
  std::array<char, kPairLabelSize> buffer{};
  EXPECT_EQ(pool_pair_label(info, buffer), "\?\?\?/\?\?\?");
  info.symbol0 = {'S', 'O', 'L'};
  info.symbol0_len = 3;
  // One symbol alone still gives the placeholder.
  EXPECT_EQ(pool_pair_label(info, buffer), "\?\?\?/\?\?\?");
  info.symbol1 = {'A', 'b', 'C', 'd', '.', '.', 'y', 'z'};
  info.symbol1_len = 8;
  EXPECT_EQ(pool_pair_label(info, buffer), "SOL/AbCd..yz");
}

}  // namespace
}  // namespace vmr::tui
