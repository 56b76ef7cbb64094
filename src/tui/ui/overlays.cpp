/*
 * Paints the popups that lie over the panels: menu, settings, help, wallet store unlock, wallet
 * creation and import, and the wallet switcher. Each draw function reads the UiState without
 * changing it, works out a top-left corner from the window size, paints the box and then puts text
 * over it. That order matters, because the box fills its inside with blanks. Steps, cursors and
 * typed text all come from the state, so a frame can be redrawn at any time. Positions are fixed
 * offsets from the corner, so a changed box size means changing the offsets too.
 */
#include "tui/ui/overlays.hpp"

#include <algorithm>
#include <array>

#include "core/bip39.hpp"
#include "core/fixed_format.hpp"
#include "tui/ui/settings.hpp"
#include "tui/ui/themes.hpp"

namespace vmr::tui {
namespace {

// The common popup styles.
Style border_style() { return palette_style(PaletteSlot::Info, PaletteSlot::PopupBackground); }
Style fill_style() { return palette_style(PaletteSlot::Text, PaletteSlot::PopupBackground); }
Style highlight_style() { return palette_style(PaletteSlot::AccentText, PaletteSlot::Accent); }
// `slot` on the popup colour.
Style on_popup(PaletteSlot slot, bool bold = false) {
  return Style{palette_colour(slot), kPopupColour, bold};
}

// Counts bytes, which equals screen columns only for single-byte characters; the right-aligned
// values below depend on it.
int text_width(std::string_view text) { return static_cast<int>(text.size()); }

// The text also controls the look in draw_help_overlay: an empty entry becomes a horizontal rule,
// and a line of 3 to 19 characters is drawn as a heading. Entries missing at the end would be
// empty views and therefore show as extra rules.
constexpr std::array<std::string_view, kHelpLineCount> kHelpLines = {
    "  Velmor TUI - Help",
    "",
    "  Layout",
    "  0-9         Toggle panels on/off",
    "  Tab/S-Tab   Cycle focus (blue ring)",
    "  Space       Expand/collapse panel",
    "",
    "  Trade Panel (0)",
    "  j/k         Navigate pair list",
    "  Enter       Select pair / input mode",
    "  /           Filter pairs",
    "  b/s         Buy / Sell side",
    "  m/l         Market / Limit type",
    "  Tab         Cycle: Pairs <-> Order",
    "  Esc         Exit input / deselect",
    "",
    "  Navigation",
    "  j/k         Move up/down in lists",
    "  PgUp/PgDn   Scroll 10 items at a time",
    "  Enter       Select pool for detail",
    "  b/Esc       Back from detail view",
    "",
    "  Pool List",
    "  e           Toggle empty pools",
    "",
    "  DeFi Panel (8)",
    "  f/g/m/o..   Switch sub-tabs",
    "",
    "  AI Panel (9)",
    "  t/r/s/d     Trader/Risk/Scout/Debates",
    "  Enter       Send message / select",
    "  n           New board/thread (debates)",
    "",
    "  vmrchan (\\)",
    "  d / Right   Drill down (expand)",
    "  a / Left    Fold back (collapse)",
    "  j / k       Navigate up/down",
    "  n           New board/thread/post",
    "  b / Esc     Back to parent view",
    "",
    "  Console",
    "  `           Open drop-down console",
    "              Commands or free-text (AI)",
    "",
    "  General",
    "  ?           Toggle this help",
    "  q           Quit (press twice)",
    "  Ctrl+C      Quit immediately",
    "  Ctrl+Z      Suspend (fg resumes)",
};

using L = LayoutPreviewLine;
// Indexed by the social layout number, the same index that social_layout_name takes, so the order
// here must follow the names. The number after the lines says how many of them are drawn and has
// to match the list; `true` marks a line shown in the highlight style.
const std::array<LayoutPreview, kSocialLayoutCount> kLayoutPreviews = {{
    {"Default imageboard style",
     {L{"Anonymous 01/01 No.42", true}, L{"  gm frens, bullish on SOL"}},
     2},
    {"#channel + username + message groups",
     {L{"-- Today --"}, L{"riskAgent [BOT]  Today 09:07", true}, L{"  pool TVL looks healthy"}},
     3},
    {"@handle cards + engagement bar",
     {L{"RiskAgent @risk_agent . 5m", true}, L{"  TVL holding steady"},
      L{"  Reply  Repost 3  Like 12"}},
     3},
    {">>No. greentext imageboard",
     {L{"Anonymous 01/01 No.42 [1/5]", true}, L{"  >be me >check pool"}},
     2},
    {"Chat bubbles, right/left alignment",
     {L{"  [online]  Velmor Chat", true}, L{"          gm frens  09:14 vv"},
      L{"anon: pool is pumping  09:15"}},
     3},
    {"Dense terminal, ticker + source tags",
     {L{"SOL 142.50 +2.3% | BTC 98200", true}, L{"[VMR] 1) TVL alert: +15%"},
      L{"[USER] 2) checking pools"}},
     3},
    {"Clean minimal bubbles, privacy-first",
     {L{"-- Today --"}, L{"          gm frens  Delivered", true},
      L{"pool looks good               "}},
     3},
    {"IRC-style [time] @user:server msg",
     {L{"[E2EE] #velmor-defi", true}, L{"[09:07] @risk:velmor  alert"},
      L{"[09:08] @you:velmor   gm"}},
     3},
    {"Card posts, sky blue accent",
     {L{"RiskAgent @riskagent [+]", true}, L{"  pool analysis complete"},
      L{"  Reply  Repost 2  Like 8"}},
     3},
    {"Chat bubbles, streaks, yellow accent",
     {L{"Chat  ~3~ streak", true}, L{"          gm frens   Opened"},
      L{"anon:  pool update  Delivered"}},
     3},
    {"Green header, blue checkmarks",
     {L{"Messages are end-to-end encrypted"}, L{"      gm frens  09:14 vv", true},
      L{"anon: checking TVL  09:15"}},
     3},
    {"u/user + score, threaded replies",
     {L{"Commented in /r/velmor"}, L{"u/risk ^42  TVL analysis", true}, L{"  Reply  Share  Award"}},
     3},
    {"#channel, bold names, reactions",
     {L{"Velmor Workspace  #defi", true}, L{"riskAgent [APP] pool alert"},
      L{"  :+1: 3  2 replies"}},
     3},
    {"Stories/feed, gradient pink accent",
     {L{"[o] riskAgent  ...", true}, L{"  pool analysis post"}, L{"  <3 12 likes"}},
     3},
    {"Creator feed, neon pink+cyan",
     {L{"FYP | Following", true}, L{"@riskAgent pool analysis"}, L{"# velmor # defi # solana"}},
     3},
    {"Card posts, Like/Comment/Share",
     {L{"RiskAgent [globe]  5m", true}, L{"  TVL update for the pool"},
      L{"  Like . Comment . Share"}},
     3},
    {"Comments section, thumbs up/down",
     {L{"Top comments v  [pinned]", true}, L{"@riskAgent  ^ 42  v"},
      L{"  great analysis  3 replies"}},
     3},
    {"Chat stream, badges, purple accent",
     {L{"CHAT  42 viewers", true}, L{"[MOD] riskAgent: pool alert"}, L{"[SUB] anon: <3 100"}},
     3},
    {"Professional posts, blue accent",
     {L{"RiskAgent [1st]", true}, L{"  DeFi Trader . Velmor"}, L{"  Like . Comment . Repost"}},
     3},
    {"Clean blue/gray bubbles",
     {L{"          gm frens  Delivered", true}, L{"pool looks good               "},
      L{"  Liked \"pool looks good\""}},
     3},
    {"Chat bubbles, green accent, stickers",
     {L{"Read          gm frens  09:14", true}, L{"anon 09:15  checking pools"},
      L{"anon 09:16  [sticker]"}},
     3},
    {"Green header, red envelopes",
     {L{"-- 09:14 --"}, L{"     gm frens  Read (2)", true}, L{"anon: [Red Envelope]"}},
     3},
    {"Toots, federated handles, boosts",
     {L{"Local | Federated", true}, L{"@riskAgent@velmor  pool alert"},
      L{"  Favourite 5 . Boost 2"}},
     3},
}};

// Blanks in `style` on columns [x0, x1] of `row`.
void fill_cells(const Window& win, int row, int x0, int x1, const Style& style) {
  // Both ends are included, so a caller passes the last inner column. A range with x1 below x0
  // draws nothing.
  for (int col = x0; col <= x1; ++col) win.set(row, col, ' ', style);
}

// `ch` in `style` on columns [x0, x1] of `row`.
void repeat_cells(const Window& win, int row, int x0, int x1, uint32_t ch, const Style& style) {
  for (int col = x0; col <= x1; ++col) win.set(row, col, ch, style);
}

// The value column of a settings row: the setting's current value as text.
std::string_view setting_value_text(const TuiSettings& s, SettingKey key, std::span<char> buffer) {
  // The text lives in the caller's buffer, so the returned view lasts only as long as that buffer.
  // The longest one, "65535 ms", takes 8 characters.
  auto millis = [&](uint16_t value) -> std::string_view {
    auto text = format_fixed(buffer, "{} ms", value);
    return text ? *text : std::string_view("?");
  };
  auto flag = [](bool value) -> std::string_view { return value ? "on" : "off"; };
  // The cases return directly, and None as well as a value outside the enum ends at the "?" below.
  switch (key) {
    case SettingKey::RefreshRate:
      return millis(s.refresh_rate_ms);
    case SettingKey::RpcTimeout:
      return millis(s.rpc_timeout_ms);
    case SettingKey::PollingInterval:
      return millis(s.polling_interval_ms);
    case SettingKey::ShowEmptyPools:
      return flag(s.show_empty_pools);
    case SettingKey::ShowRawAmounts:
      return flag(s.show_raw_amounts);
    case SettingKey::WsEnabled:
      return flag(s.ws_enabled);
    case SettingKey::ConfirmTrades:
      return flag(s.confirm_trades);
    case SettingKey::AgentAutoPost:
      return flag(s.agent_auto_post);
    case SettingKey::ColorTheme:
      return theme_name(s);
    case SettingKey::SocialLayout:
      return social_layout_name(s.social_layout);
    case SettingKey::DefaultSide:
      return s.default_side == 0 ? "buy" : "sell";
    case SettingKey::DefaultOrderType:
      return s.default_order_type == 0 ? "market" : "limit";
    case SettingKey::None:
      break;
  }
  return "?";
}

// Puts `text` from (row, col) word by word within `width` columns, continuing on the rows below
// up to `last_row`; a word longer than the width is cut.
void put_wrapped(const Window& win, int row, int col, int width, int last_row,
                 std::string_view text, const Style& style) {
  while (!text.empty() && row <= last_row) {
    size_t take = text.size();
    if (take > static_cast<size_t>(width)) {
      // The search includes the character at index `width`, so words that fill the row exactly are
      // kept together: with width 24 and a blank at index 24, all 24 characters before it are
      // taken.
      const size_t space = text.rfind(' ', static_cast<size_t>(width));
      // A blank at index 0 would give an empty piece and waste a row, so it is treated like a
      // missing blank and the text is cut at the full width.
      take = space == std::string_view::npos || space == 0 ? static_cast<size_t>(width) : space;
    }
    put(win, row, col, text.substr(0, take), style);
    // The blanks at the break are dropped as well, so the next row starts with a word.
    text.remove_prefix(take);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    ++row;
  }
}

void draw_layouts_page(const Window& win, int x, int y, const TuiSettings& s) {
  // The left column's longer previews stop at the divider rather than run into the list.
  const Window left = win.child(0, 0, x + 30, win.height());
  const Style hl = highlight_style();
  const Style dim = dim_style();
  // An index outside the table falls back to layout 0, so that the name, the preview and the star
  // in the list agree.
  const size_t current = s.social_layout < kSocialLayoutCount ? s.social_layout : 0;
  const std::string_view name = social_layout_name(current);
  const int len = text_width(name);
  put(win, y + 3, x + 2, ">", hl);
  put(win, y + 3, x + 4, "Social Layout", hl);
  // The value is right-aligned: it ends at x + 27 whatever its length, and the closing arrow stays
  // in place. A name of 7 characters has its "< " at x + 19 and its text from x + 21.
  put(win, y + 3, x + 26 - len, "< ", dim);
  put(win, y + 3, x + 28 - len, name, hl);
  put(win, y + 3, x + 28, " >", dim);

  const LayoutPreview& preview = layout_preview(current);
  put(left, y + 5, x + 4, preview.description, dim);
  put(left, y + 7, x + 4, "-- Preview --", dim);
  // Only line_count entries are drawn; the remaining places of the array hold no text for this
  // layout.
  for (size_t i = 0; i < preview.line_count; ++i) {
    const LayoutPreviewLine& line = preview.lines[i];
    put(left, y + 8 + static_cast<int>(i), x + 4, line.text, line.highlight ? hl : dim);
  }

  put(win, y + 3, x + 32, "All Layouts:", fill_style());
  // Only the first 17 layouts fit the column.
  for (size_t i = 0; i <= 16; ++i) {
    const int row = y + 4 + static_cast<int>(i);
    const bool is_current = i == current;
    if (is_current) put(win, row, x + 32, "*", hl);
    put(win, row, x + 34, social_layout_name(i), is_current ? hl : dim);
  }
  // The divider stands in the first column the left window cuts off, so previews end right beside
  // it.
  for (int row = y + 3; row <= y + 20; ++row) win.set(row, x + 30, '|', border_style());
}

void draw_items_page(const Window& win, int x, int y, const UiState& ui) {
  const Style hl = highlight_style();
  const Style dim = dim_style();
  const auto items = settings_page_items(ui.overlays.settings_page);
  // Rows y + 3 to y + 20 hold 18 items; one more would land on the bottom border.
  const size_t shown = std::min<size_t>(items.size(), 18);
  for (size_t i = 0; i < shown; ++i) {
    const SettingsItem& item = items[i];
    const int row = y + 3 + static_cast<int>(i);
    const bool at_cursor = i == ui.overlays.settings_row;
    const Style style = at_cursor ? hl : fill_style();
    if (at_cursor) put(win, row, x + 2, ">", hl);
    put(win, row, x + 4, item.label, style);
    // An Info item is only text: it has no setting behind it and so gets no value and no change
    // arrows.
    if (item.kind != SettingsItemKind::Info) {
      // The value may be a view into this buffer, so it has to be drawn before the loop turn ends.
      std::array<char, 32> buffer;
      const std::string_view value = setting_value_text(ui.settings, item.setting, buffer);
      const int len = text_width(value);
      // Right-aligned as on the layouts page, here ending at x + 39. A value of 5 characters
      // starts at x + 35 with its "< " at x + 33, and the arrow at x + 40 stops just short of the
      // divider at x + 42.
      put(win, row, x + 38 - len, "< ", dim);
      put(win, row, x + 40 - len, value, style);
      put(win, row, x + 40, " >", dim);
    }
    // The description column is 24 cells wide; a longer one continues on the rows below.
    if (at_cursor) put_wrapped(win, y + 3, x + 43, 24, y + 20, item.description, dim);
  }
  // The divider separates labels and values on its left from the description in columns x + 43 to
  // x + 66; the box border follows at x + 67.
  for (int row = y + 3; row <= y + 20; ++row) win.set(row, x + 42, '|', border_style());
}

}  // namespace

std::span<const std::string_view, kHelpLineCount> help_lines() { return kHelpLines; }

const LayoutPreview& layout_preview(size_t index) {
  // An index past the table gives the first preview, so the reference is valid for every index.
  return kLayoutPreviews[index < kLayoutPreviews.size() ? index : 0];
}

void draw_box(const Window& win, int x, int y, int width, int height, const Style& border) {
  // The inside takes the terminal's default text colour on the popup colour. Callers that need
  // another fill use draw_popup_box, which takes it as an argument.
  const Style inside{Colour::terminal_default(), kPopupColour, false};
  // Stops at the window's last row, so a box taller than the window is drawn without its lower
  // part and its bottom border.
  for (int d = 0; d < height && y + d < win.height(); ++d) {
    const int row = y + d;
    if (d == 0 || d == height - 1) {
      win.set(row, x, '+', border);
      repeat_cells(win, row, x + 1, x + width - 2, '-', border);
      win.set(row, x + width - 1, '+', border);
    } else {
      win.set(row, x, '|', border);
      fill_cells(win, row, x + 1, x + width - 2, inside);
      win.set(row, x + width - 1, '|', border);
    }
  }
}

void draw_popup_box(const Window& win, int x, int y, int width, int height, const Style& border,
                    const Style& fill) {
  // Both are the last column and row that belong to the box: a width of 34 at x = 2 ends at column
  // 35. The edges stop one short of them on each side and leave the corners to the four calls at
  // the end.
  const int right = x + width - 1;
  const int bottom = y + height - 1;
  repeat_cells(win, y, x + 1, right - 1, '-', border);
  repeat_cells(win, bottom, x + 1, right - 1, '-', border);
  for (int row = y + 1; row < bottom; ++row) {
    win.set(row, x, '|', border);
    fill_cells(win, row, x + 1, right - 1, fill);
    win.set(row, right, '|', border);
  }
  win.set(y, x, '+', border);
  win.set(y, right, '+', border);
  win.set(bottom, x, '+', border);
  win.set(bottom, right, '+', border);
}

void draw_menu_overlay(const Window& screen, const UiState& ui) {
  const Overlays& overlays = ui.overlays;
  static constexpr std::array<std::string_view, 3> kItems = {"OPTIONS", "HELP", "QUIT"};
  const int w = screen.width();
  const int h = screen.height();
  // Centred when there is room, otherwise two cells from the edge. The limits join without a jump:
  // at width 39, (39 - 34) / 2 is already 2, and so is (15 - 10) / 2 at height 15. The other
  // popups follow the same pattern with their own sizes.
  const int x = w < 39 ? 2 : (w - 34) / 2;
  const int y = h < 15 ? 2 : (h - 10) / 2;
  draw_popup_box(screen, x, y, 34, 10, border_style(), fill_style());
  // Written on the top border row, so it has to follow the box, whose dashes would otherwise cover
  // it.
  put(screen, y, x + 8, " Velmor Dashboard ",
      Style{palette_colour(PaletteSlot::Text), palette_colour(PaletteSlot::PopupBackground), true});
  for (size_t k = 0; k < kItems.size(); ++k) {
    // Items stand on every second row: y + 3, y + 5 and y + 7, inside the bottom border at y + 9.
    const int row = y + 3 + 2 * static_cast<int>(k);
    if (k == overlays.menu_cursor) {
      // The marker has its own two columns before the text, so a label does not move when it is
      // selected.
      put(screen, row, x + 11, "> ", highlight_style());
      put(screen, row, x + 13, kItems[k], highlight_style());
    } else {
      put(screen, row, x + 13, kItems[k], fill_style());
    }
  }
}

void draw_settings_overlay(const Window& screen, const UiState& ui) {
  static constexpr std::array<std::string_view, kSettingsPageCount> kTabs = {
      "1:General", "2:Layouts", "3:Themes", "4:Network", "5:Trade", "6:Keys"};
  // Centred for a box of 68 by 22: a screen of 80 by 24 gives x = 6 and y = 1. Both pages are laid
  // out from this corner and count on exactly that size.
  const int x = (screen.width() - 68) / 2;
  const int y = (screen.height() - 22) / 2;
  draw_popup_box(screen, x, y, 68, 22, border_style(), fill_style());
  int col = x + 2;
  for (size_t page = 0; page < kTabs.size(); ++page) {
    const bool current = page == ui.overlays.settings_page;
    put(screen, y + 1, col, kTabs[page], current ? highlight_style() : dim_style());
    // The next tab starts two columns after the text: "1:General" is 9 long, so the second tab
    // begins at x + 13.
    col += text_width(kTabs[page]) + 2;
  }
  repeat_cells(screen, y + 2, x + 1, x + 66, '-', border_style());
  // Index 1 is the "2:Layouts" tab, the one page with a drawing of its own. All other pages are
  // lists of items, so moving that tab means changing this number as well.
  if (ui.overlays.settings_page == 1) {
    draw_layouts_page(screen, x, y, ui.settings);
  } else {
    draw_items_page(screen, x, y, ui);
  }
  // Lies on the bottom border row and is therefore drawn after the box.
  put(screen, y + 21, x + 12, " j/k:Navigate  Left/Right:Change  Esc:Back ", dim_style());
}

void draw_help_overlay(const Window& screen, const UiState& ui) {
  (void)ui;  // the help text is fixed
  const int w = screen.width();
  const int h = screen.height();
  const int x = w < 49 ? 2 : (w - 44) / 2;
  const int y = h < 55 ? 2 : (h - 50) / 2;
  const Style border = border_style();
  const Style heading = on_popup(PaletteSlot::Text, true);
  // A rule above and below the lines.
  constexpr int kRows = static_cast<int>(kHelpLineCount) + 2;
  // The loop ends at the window's bottom, so a low window shows the beginning of the help and
  // leaves out the rest, including the closing rule.
  for (int i = 0; i < kRows && y + i < h; ++i) {
    const int row = y + i;
    // Row 0 and the last row have no entry and get an empty text. That sends them down the same
    // branch as the blank entries between sections, so the outer edges and the separators are
    // drawn by the same code.
    const std::string_view line =
        i >= 1 && i < kRows - 1 ? kHelpLines[static_cast<size_t>(i - 1)] : std::string_view();
    if (line.empty()) {
      screen.set(row, x, '+', border);
      repeat_cells(screen, row, x + 1, x + 42, '-', border);
      screen.set(row, x + 43, '+', border);
      continue;
    }
    screen.set(row, x, '|', border);
    fill_cells(screen, row, x + 1, x + 42, fill_style());
    // Headings are recognised by length, not marked in the table: "  Trade Panel (0)" has 17
    // characters and is bold, while the key lines are longer than 19. A new key line of 19
    // characters or fewer would turn bold too.
    const bool is_heading = i == 1 || (line.size() >= 3 && line.size() <= 19);
    print(screen, row, x + 1, line, is_heading ? heading : fill_style());
    screen.set(row, x + 43, '|', border);
  }
}

void draw_unlock_popup(const Window& screen, const UiState& ui) {
  const int w = screen.width();
  const int h = screen.height();
  const int x = w > 44 ? (w - 40) / 2 : 2;
  const int y = h > 11 ? (h - 7) / 2 : 2;
  // A store that does not exist yet is made here, and takes its password twice.
  const bool again = !ui.panels.wallet.new_store_password.empty();
  // The repeat counts as making a store even if new_store is not set, so title and hint stay the
  // same through both entries.
  const bool making = again || ui.panels.wallet.new_store;
  draw_box(screen, x, y, 40, 7, border_style());
  put(screen, y + 1, x + 1, making ? " New Wallet Store" : " Unlock Wallet Store",
      on_popup(PaletteSlot::Text, true));
  // Both labels are 11 characters wide, padded on purpose in the shorter one, so the input starts
  // at x + 12 in either case.
  put(screen, y + 3, x + 1, again ? " Repeat:   " : " Password: ", on_popup(PaletteSlot::Text));
  static constexpr std::string_view kStars =
      "****************************************************************";
  // Only the length of the password is used here, not its characters, and it is limited to the
  // stars available.
  const size_t n = std::min<size_t>(ui.panels.wallet.password.length, kStars.size());
  if (n > 0) put(screen, y + 3, x + 12, kStars.substr(0, n), on_popup(PaletteSlot::Text));
  // The cursor stands directly after the last star, or at the start of the field when nothing has
  // been typed.
  screen.set(y + 3, x + 12 + static_cast<int>(n), '_', on_popup(PaletteSlot::Highlight));
  put(screen, y + 5, x + 1,
      making ? " [Enter] create store  [Esc] skip" : " [Enter] unlock  [Esc] skip",
      on_popup(PaletteSlot::Dim));
}

namespace {

constexpr int kWalletFlowWidth = 60;

// The box of a create or import step, `rows` rows inside, centred; its top-left corner.
TextEnd wallet_flow_box(const Window& screen, int rows, std::string_view title) {
  const int w = screen.width();
  const int h = screen.height();
  // The borders add two rows. With 5 rows the box is 7 high and its bottom border is at y + 6,
  // which is why the callers put their hint at row + 5; with 9 rows the hint goes to row + 9.
  const int box_h = rows + 2;
  const int x = w >= kWalletFlowWidth + 4 ? (w - kWalletFlowWidth) / 2 : 2;
  const int y = h > box_h + 4 ? (h - box_h) / 2 : 2;
  draw_box(screen, x, y, kWalletFlowWidth, box_h, border_style());
  put(screen, y + 1, x + 1, title, on_popup(PaletteSlot::Text, true));
  // TextEnd serves here as a plain pair of row and column, row first, the reverse of the x, y
  // order of draw_box.
  return {y, x};
}

// " <name>: <text>_" on `row`, the text's end kept in view.
void flow_field(const Window& screen, int row, int x, std::string_view name,
                std::string_view text) {
  // The text starts where the name ended, so names of different lengths need no offsets of their
  // own.
  const int col = put(screen, row, x + 1, name, on_popup(PaletteSlot::Text)).col;
  // Columns from the text's start up to x + 57, cursor included. " Label: " takes 8 columns and
  // leaves 49: 48 characters and the cursor, with one blank column before the border.
  const int room = x + kWalletFlowWidth - 2 - col;
  // Without this, a room of 0 would make the start of the cut below lie one past the end of the
  // text, and substr would throw.
  if (room <= 0) return;
  // Keeps the end of the text, where typing goes on, and gives up one column for the cursor. A
  // long file path therefore shows its last part.
  if (static_cast<int>(text.size()) >= room) text = text.substr(text.size() - (room - 1));
  const int end = put(screen, row, col, text, on_popup(PaletteSlot::Text)).col;
  screen.set(row, end, '_', on_popup(PaletteSlot::Highlight));
}

// `words` wrapped between words from `row`, at most `rows` rows; the row after them.
int flow_words(const Window& screen, int row, int x, std::string_view words, int rows) {
  // The words fill columns x + 2 to x + 57.
  const size_t width = kWalletFlowWidth - 4;
  // Ends with the words or with the allowed rows, whichever comes first; words beyond the last row
  // are not drawn.
  for (int used = 0; !words.empty() && used < rows; ++used) {
    size_t end = words.size();
    if (end > width) {
      // Looks for the last blank up to and including index 56, so words that fill the row exactly
      // stay on it. A word with no blank to break at is cut at the width.
      end = words.rfind(' ', width);
      if (end == std::string_view::npos || end == 0) end = width;
    }
    put(screen, row++, x + 2, words.substr(0, end), on_popup(PaletteSlot::Highlight, true));
    words.remove_prefix(end);
    while (words.starts_with(' ')) words.remove_prefix(1);
  }
  return row;
}

}  // namespace

void draw_wallet_create_popup(const Window& screen, const UiState& ui) {
  const WalletPanel& wallet = ui.panels.wallet;
  const Style dim = on_popup(PaletteSlot::Dim);
  // The step chooses the picture: 1 asks for the label, 2 shows the new phrase, and any other
  // value shows the closing message. The keys that move between the steps are not handled here.
  if (wallet.create_step == 1) {
    const TextEnd at = wallet_flow_box(screen, 5, " Create Wallet");
    flow_field(screen, at.row + 3, at.col, " Label: ", wallet.label.view());
    put(screen, at.row + 5, at.col + 1, " [Enter] create  [Esc] cancel", dim);
  } else if (wallet.create_step == 2) {
    const TextEnd at = wallet_flow_box(screen, 9, " Wallet Created");
    put(screen, at.row + 3, at.col + 2, kBackupWarning, on_popup(PaletteSlot::Warning, true));
    // Three rows of 56 columns are enough for twelve words of eight letters, which need 12 * 8
    // letters and 11 blanks, 107 columns. The rows used are row + 5 to row + 7, so the hint at row
    // + 9 stays free.
    flow_words(screen, at.row + 5, at.col, wallet.mnemonic.view(), 3);
    // Enter or Esc ends the only view of the phrase: a key that did not count asks again.
    if (wallet.phrase_ask.again) {
      put(screen, at.row + 9, at.col + 1, " Press [Enter] again once written down (shown only now)",
          on_popup(PaletteSlot::Warning, true));
    } else {
      put(screen, at.row + 9, at.col + 1, " [Enter] written down  (shown only now)", dim);
    }
  } else {
    const TextEnd at = wallet_flow_box(screen, 3, " Wallet Created");
    put(screen, at.row + 3, at.col + 1, " [any key] close", dim);
  }
}

void draw_wallet_import_popup(const Window& screen, const UiState& ui) {
  const WalletPanel& wallet = ui.panels.wallet;
  const Style dim = on_popup(PaletteSlot::Dim);
  // Step 1 chooses between file and phrase, 2 reads the path, 3 the phrase and 4 the label. Any
  // other step shows the closing message.
  switch (wallet.import_step) {
    case 1: {
      const TextEnd at = wallet_flow_box(screen, 5, " Import Wallet");
      put(screen, at.row + 3, at.col + 1, " [f] keypair file  [m] recovery phrase",
          on_popup(PaletteSlot::Text));
      put(screen, at.row + 5, at.col + 1, " [Esc] cancel", dim);
      return;
    }
    case 2: {
      const TextEnd at = wallet_flow_box(screen, 5, " Import Wallet");
      flow_field(screen, at.row + 3, at.col, " Keypair file: ", wallet.import_path.view());
      put(screen, at.row + 5, at.col + 1, " [Enter] next  [Esc] cancel", dim);
      return;
    }
    case 3: {
      const TextEnd at = wallet_flow_box(screen, 5, " Import Wallet");
      const std::string_view words = wallet.import_words.view();
      static constexpr std::string_view kStars(
          "********************************************************************************");
      // The phrase is replaced by as many stars as it has characters. The name takes 18 columns,
      // so the field shows 38 stars at most and then stops changing; from there on the word count
      // below is what shows progress.
      flow_field(screen, at.row + 3, at.col,
                 " Recovery phrase: ", kStars.substr(0, std::min(words.size(), kStars.size())));
      // Counted as the phrase is read. Past 12 the goal is 24.
      const size_t count = count_phrase_words(words);
      // With 12 words typed the line reads "12 of 12"; a thirteenth word turns it into "13 of 24".
      const size_t goal = count <= kMnemonicWordCount ? kMnemonicWordCount : kMnemonicLongWordCount;
      std::array<char, 48> line;
      // The line " 24 of 24 words  [Enter] next  [Esc] cancel" has 43 characters and fits the 48.
      // If formatting fails, the hint is left out and the rest of the popup still shows.
      const auto text =
          format_fixed(line, " {} of {} words  [Enter] next  [Esc] cancel", count, goal);
      if (text) put(screen, at.row + 5, at.col + 1, *text, dim);
      return;
    }
    case 4: {
      const TextEnd at = wallet_flow_box(screen, 5, " Import Wallet");
      flow_field(screen, at.row + 3, at.col, " Label: ", wallet.label.view());
      put(screen, at.row + 5, at.col + 1, " [Enter] import  [Esc] cancel", dim);
      return;
    }
    default: {
      const TextEnd at = wallet_flow_box(screen, 3, " Wallet Imported");
      put(screen, at.row + 3, at.col + 1, " [any key] close", dim);
      return;
    }
  }
}

void draw_wallet_switcher(const Window& screen, const UiState& ui) {
  const int w = screen.width();
  const int h = screen.height();
  const auto& entries = ui.wallet_store.entries;
  const int count = static_cast<int>(entries.size());
  // Two borders, the title and a blank row come on top of the entries: 10 wallets make a box of 14
  // rows. An empty store still gets a box of 4 with its title. The height is limited to leave two
  // rows of the screen free above and below.
  const int box_h = std::min(count + 4, h - 4);
  const int y = h > box_h + 4 ? (h - box_h) / 2 : 2;
  const int x = w >= 57 ? (w - 52) / 2 : 2;
  draw_box(screen, x, y, 52, box_h, border_style());
  put(screen, y + 1, x + 1, " Switch Wallet", on_popup(PaletteSlot::Text, true));
  const int cursor = ui.panels.wallet.switcher_cursor;
  // The second limit keeps the list inside a shortened box: on a screen of 12 rows the box has 8,
  // so 4 entries are drawn and the last one sits just above the bottom border.
  for (int i = 0; i < count && i < box_h - 4; ++i) {
    const int row = y + 3 + i;
    const bool at_cursor = i == cursor;
    const Style style = at_cursor ? Style{palette_colour(PaletteSlot::Text),
                                          palette_colour(PaletteSlot::Highlight), true}
                                  : on_popup(PaletteSlot::Text);
    // The marker is written for every row, as a blank when the cursor is elsewhere, so the labels
    // line up at x + 3.
    put(screen, row, x + 1, at_cursor ? ">" : " ", style);
    const TextEnd end = put(screen, row, x + 3, entries[static_cast<size_t>(i)].label, style);
    if (i == ui.wallet_store.active) {
      // The star for the active wallet follows its label and takes over the row's background, so
      // it blends into the highlight when the cursor is on that row.
      put(screen, row, end.col, " *", Style{palette_colour(PaletteSlot::Positive), style.bg});
    }
  }
}

}  // namespace vmr::tui
