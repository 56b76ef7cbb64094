/*
 * Decides, for each key press or pasted character, which part of the interface takes it.
 * handle_key runs a fixed order of tests, from quit and suspend through open text entries, menu
 * and help down to global_key, and the first match ends the search. Text typed into an entry
 * therefore never reaches the shortcuts below it. Confirmations take two steps: a key is only
 * noted when pressed, and handle_input_quiet acts on it once the input has gone quiet. The Trade
 * form's text is edited under the state lock, while layout and focus changes here are made without
 * it.
 */
#include "tui/keys/keys.hpp"

#include <algorithm>
#include <array>

#include "tui/keys/key_match.hpp"
#include "tui/keys/panel_commands.hpp"
#include "tui/keys/panel_hooks.hpp"
#include "tui/keys/settings_menu.hpp"
#include "tui/keys/trade_start.hpp"
#include "tui/keys/wallet_prompts.hpp"
#include "tui/panels/migration_docs.hpp"
#include "tui/trade/trade_workers.hpp"
#include "tui/view/frame.hpp"

namespace vmr::tui {
namespace {

// Migration types 0..12 each have a tutorial in the docs.
constexpr uint8_t kTypesWithTutorial = 13;
constexpr uint8_t kTutorialSection = 3;
// Pairs with kMigrationDocAnchors[1] in migration_docs_key, so the section number and the anchor
// index have to change together.
constexpr uint8_t kMigrationTypesSection = 1;

// A character typed or pasted into the Trade panel's open search or amount entry: the search
// takes it as it is, the amount only a digit or "."; an edit of the amount drops a pending
// confirmation.
void trade_entry_type(const StateLock& held, UiState& ui, char c) {
  TradeForm& form = ui.trade;
  if (form.search_open) {
    trade_text_append(held, ui, c);
  } else if ((c >= '0' && c <= '9') || c == '.') {
    trade_text_append(held, ui, c);
    // Dropped even when the field was full and ignored the character, so a question never outlives
    // a keystroke aimed at the amount or price.
    form.confirm_pending = false;
  }
}

// The Trade panel's open pool search or amount entry takes the key.
void trade_entry_key(UiState& ui, const KeyPress& key) {
  TradeForm& form = ui.trade;
  if (ui.app == nullptr) return;
  {
    StateLock held(*ui.app);
    // The search is tested first and returns, so with both entries open the amount stays untouched
    // until the search closes.
    if (form.search_open) {
      if (key_is(key, kKeyEscape)) {
        form.search_open = false;
        form.search.clear();
      } else if (key_is(key, kKeyEnter)) {
        // Enter keeps the search text after closing, whereas Escape above clears it.
        form.search_open = false;
      } else if (key_is(key, kKeyBackspace)) {
        trade_text_backspace(held, ui);
      } else if (const char c = printable_char(key); c != 0) {
        trade_entry_type(held, ui, c);
      }
      return;
    }
    const char c = printable_char(key);
    if (key_is(key, kKeyEscape)) {
      form.amount_entry_open = false;
      form.confirm_pending = false;
    } else if (key_is(key, kKeyBackspace)) {
      trade_text_backspace(held, ui);
      form.confirm_pending = false;
    } else if (key_is(key, kKeyTab)) {
      form.editing_field = form.editing_field == 0 ? 1 : 0;
      form.confirm_pending = false;
    } else if (c != 0) {
      // A printable character other than a digit or "." is swallowed here: it changes nothing and
      // leaves a pending question standing.
      trade_entry_type(held, ui, c);
    } else if (key_is(key, kKeyEnter)) {
      if (form.confirm_pending) {
        // Only an Enter typed on its own, with a pause before and after it, sends (trade_confirmed
        // once the input has stayed quiet after it); any other leaves the question open.
        confirm_key(form.confirm_ask, key);
      } else if (!form.amount.empty()) {
        // The first Enter only asks. The time is recorded with the question so that the pause
        // before the answering Enter can be judged; with an empty amount, Enter does nothing.
        form.confirm_pending = true;
        confirm_asked(form.confirm_ask, ui_input_now_ms(ui));
      }
    }
  }
}

// The Trade form's question answered: the amount entry closes and the trade starts, unless an
// edit has dropped the question meanwhile.
void trade_confirmed(UiState& ui) {
  // Relies on handle_input_quiet having checked ui.app for null.
  TradeForm& form = ui.trade;
  {
    StateLock held(*ui.app);
    if (!form.confirm_pending || !form.amount_entry_open) return;
    // Closing the entry also makes the test above fail on a further confirmation, so one question
    // starts one trade.
    form.amount_entry_open = false;
  }
  tui_start_worker(ui, WorkerKind::Trade, ui.trade_body ? ui.trade_body : tui_trade_thread);
}

// Undoes one layout step per press: a maximised panel is restored, else a split is removed, else
// the focused panel is maximised. From a split it thus takes two presses to maximise.
void zoom_key(UiState& ui) {
  if (ui.zoomed) {
    ui.zoomed = false;
  } else if (ui.split) {
    ui.split = false;
  } else if (auto kind = focused_panel(ui)) {
    ui.zoom_kind = static_cast<uint8_t>(*kind);
    ui.zoomed = true;
  }
}

// Splits the screen (top and bottom when `top_bottom`), or switches a split of that orientation
// off; a maximised panel is restored first.
void split_key(UiState& ui, bool top_bottom) {
  if (ui.split && ui.split_horizontal == top_bottom) {
    ui.split = false;
    return;
  }
  // Together with zoom_key, which maximises only when there is no split, this keeps zoomed and
  // split from both being set.
  ui.zoomed = false;
  ui.split = true;
  ui.split_horizontal = top_bottom;
}

// All three conditions matter, since docs_open can stay set while another panel or tab is in
// front, where the digits must go on toggling panels.
bool docs_open_on_defi(const UiState& ui) {
  return focused_panel(ui) == PanelKind::DeFi &&
         ui.defi_tab == static_cast<uint8_t>(DefiTab::Mig) && ui.migration_view.docs_open;
}

// The panel kind a toggle key names: 1..9 kinds 0..8, 0 the Trade panel, "\" the Chan panel.
std::optional<PanelKind> toggle_kind(const KeyPress& key) {
  for (uint32_t digit = '1'; digit <= '9'; ++digit) {
    if (key_is(key, digit)) return static_cast<PanelKind>(digit - '1');
  }
  if (key_is(key, '0')) return PanelKind::Trade;
  if (key_is(key, '\\')) return PanelKind::Chan;
  return std::nullopt;
}

// "q": the first asks, the second in a row quits.
KeyResult quit_key(Overlays& overlays) {
  if (overlays.quit_pending) return KeyResult::Quit;
  overlays.quit_pending = true;
  return KeyResult::None;
}

// Rule 11: every key no earlier rule took.
void global_key(UiState& ui, const KeyPress& key) {
  // Makes the two presses of q consecutive: q, j, q asks again instead of quitting.
  ui.overlays.quit_pending = false;
  const auto focused = focused_panel(ui);
  if (key_is(key, kKeySpace)) {
    zoom_key(ui);
  } else if (key_is(key, 'h', kModShift)) {
    split_key(ui, false);
  } else if (key_is(key, 'v', kModShift)) {
    split_key(ui, true);
  } else if (key_is(key, kKeyEscape)) {
    // Escape first restores a maximised panel; only the next one opens the menu.
    if (ui.zoomed) {
      ui.zoomed = false;
    } else {
      ui.overlays.menu_open = true;
      ui.overlays.menu_cursor = 0;
      ui.overlays.settings_open = false;
    }
  } else if (key_is(key, kKeyTab)) {
    // These two panels use Tab themselves, so it does not move the focus off them. Shift+Tab does
    // leave Trade, but in Wallet it steps back through the sub-tabs.
    if (focused == PanelKind::Trade || focused == PanelKind::Wallet) {
      panel_command(ui, key);
    } else {
      focus_move(ui, FocusDirection::Next);
    }
  } else if (key_is(key, kKeyTab, kModShift)) {
    if (focused == PanelKind::Wallet) {
      WalletPanel& wallet = ui.panels.wallet;
      // Adding the count before subtracting keeps the value from going below zero: sub-tab 0 wraps
      // to the last.
      wallet.sub_tab = static_cast<uint8_t>((wallet.sub_tab + kWalletSubTabs - 1) % kWalletSubTabs);
    } else {
      focus_move(ui, FocusDirection::Previous);
    }
  } else if (docs_open_on_defi(ui) && key.codepoint >= '1' && key.codepoint <= '7' &&
             key_is(key, key.codepoint)) {
    // Has to come before toggle_kind, which would take the same digits. Key 1 passes 0 and key 7
    // passes 6; 8, 9 and 0 still toggle panels while the docs are open.
    docs_select_section(ui, static_cast<uint8_t>(key.codepoint - '1'));
  } else if (auto kind = toggle_kind(key)) {
    toggle_panel(ui, *kind);
  } else {
    panel_command(ui, key);
  }
}

}  // namespace

void focus_move(UiState& ui, FocusDirection direction) {
  std::array<PanelKind, kPanelKinds> visible;
  const size_t n = visible_panel_list(ui, visible);
  // Besides having nowhere to move, this keeps the modulo below from dividing by zero.
  if (n < 2) return;
  if (direction == FocusDirection::Next) {
    // ui.focus is a position in the list of visible panels, not a panel kind: with three visible,
    // 2 goes on to 0.
    ui.focus = static_cast<uint8_t>((ui.focus + 1u) % n);
  } else {
    ui.focus = static_cast<uint8_t>(ui.focus == 0 ? n - 1 : ui.focus - 1u);
  }
}

void toggle_panel(UiState& ui, PanelKind kind) {
  const auto index = static_cast<size_t>(kind);
  const bool was_visible = ui.panel_visible[index];
  ui.panel_visible[index] = !was_visible;
  if (was_visible && ui.zoomed && ui.zoom_kind == index) ui.zoomed = false;
  std::array<PanelKind, kPanelKinds> visible;
  const size_t n = visible_panel_list(ui, visible);
  if (n == 0) {
    // The last visible panel cannot be hidden: it is switched straight back on, though a zoom on
    // it has already ended.
    ui.panel_visible[index] = true;
  } else if (ui.focus >= n) {
    // Hiding a panel shortens the list, so a focus on the old last position is pulled back: from 2
    // to 1 when three panels become two.
    ui.focus = static_cast<uint8_t>(n - 1);
  }
}

// The unused lock argument makes callers show that they hold the state lock. Neither this nor
// trade_text_backspace touches confirm_pending; dropping the question is left to the caller.
void trade_text_append(const StateLock& held, UiState& ui, char c) {
  (void)held;
  TradeForm& form = ui.trade;
  auto append = [c](auto& text) {
    if (text.length < text.capacity()) text.bytes[text.length++] = c;
  };
  if (form.search_open) {
    append(form.search);
    // A changed search changes the list, so the cursor and scroll return to the top.
    form.list_cursor = 0;
    form.list_scroll = 0;
    return;
  }
  auto& field = form.editing_field == 0 ? form.amount : form.price;
  const size_t before = field.length;
  append(field);
  // A full field ignores the character: nothing to search again.
  if (field.length != before && form.editing_field == 0 && form.route_view) {
    search_trade_routes(held, ui);
  }
}

void trade_text_backspace(const StateLock& held, UiState& ui) {
  TradeForm& form = ui.trade;
  auto drop_last = [](auto& text) {
    if (!text.empty()) text.bytes[--text.length] = '\0';
  };
  if (form.search_open) {
    drop_last(form.search);
    form.list_cursor = 0;
    form.list_scroll = 0;
    return;
  }
  drop_last(form.editing_field == 0 ? form.amount : form.price);
  // Routes are searched by the amount, so editing the price does not run the search again.
  if (form.editing_field == 0 && form.route_view) search_trade_routes(held, ui);
}

void migration_docs_key(UiState& ui) {
  MigrationView& view = ui.migration_view;
  if (view.docs_open) {
    view.docs_open = false;
    return;
  }
  view.docs_open = true;
  view.docs_scroll = 0;
  view.docs_section = 0;
  // With nothing selected, or a selected migration no longer in the list, the docs stay open at
  // the top as set above.
  if (!view.selected || ui.app == nullptr) return;
  std::optional<uint8_t> type;
  {
    StateLock held(*ui.app);
    for (const auto& entry : ui.app->migrations.used()) {
      if (entry.address == view.selected_address) {
        // Copied out so that the lock is released before the scroll position is worked out.
        type = entry.account.migration_type;
        break;
      }
    }
  }
  if (!type) return;
  const bool has_tutorial = *type < kTypesWithTutorial;
  // Type 12 opens at its own tutorial line in section 3, while type 13 falls back to the migration
  // types section.
  const uint16_t line = has_tutorial ? kMigrationTutorialLines[*type] : kMigrationDocAnchors[1];
  view.docs_scroll = std::min(line, docs_scroll_limit(view));
  view.docs_section = has_tutorial ? kTutorialSection : kMigrationTypesSection;
}

void handle_pasted_key(UiState& ui, const KeyPress& key) {
  // A pasted Enter or Tab becomes a blank or is dropped, so it cannot submit or confirm: "1.5" and
  // a line break pasted as an amount enter 1.5 and ask nothing.
  const bool separator = key_is(key, kKeyEnter) || key_is(key, kKeyTab);
  const char c = separator ? ' ' : printable_char(key);
  if (c == 0) return;
  if (ui.unlock_prompt_open) {
    if (!separator) unlock_prompt_type(ui, c);
    return;
  }
  const auto focused = focused_panel(ui);
  if (focused == PanelKind::Trade && (ui.trade.search_open || ui.trade.amount_entry_open)) {
    if (!separator && ui.app != nullptr) {
      const StateLock held(*ui.app);
      trade_entry_type(held, ui, c);
    }
  } else if (focused == PanelKind::Wallet && wallet_prompt_open(ui.panels.wallet)) {
    wallet_prompt_type(ui, c, separator);
  } else if (focused == PanelKind::AI) {
    ai_panel_type(ui, c, separator);
  } else if (focused == PanelKind::Chan && ui.app != nullptr) {
    chan_panel_type(*ui.app, c, separator);
  }
}

KeyResult handle_key(UiState& ui, const KeyPress& key) {
  // Tested before everything else so that quitting and suspending work even with a prompt open.
  if (is_ctrl_c(key)) return KeyResult::Quit;
  if (is_ctrl_z(key)) return KeyResult::Suspend;
  if (ui.unlock_prompt_open) {
    unlock_prompt_key(ui, key);
    return KeyResult::None;
  }
  const auto focused = focused_panel(ui);
  if (focused == PanelKind::Trade && (ui.trade.search_open || ui.trade.amount_entry_open)) {
    trade_entry_key(ui, key);
    return KeyResult::None;
  }
  if (focused == PanelKind::Wallet && wallet_prompt_open(ui.panels.wallet)) {
    wallet_prompt_key(ui, key);
    return KeyResult::None;
  }
  if (focused == PanelKind::AI && ai_input_open(ui)) {
    ai_panel_key(ui, key);
    return KeyResult::None;
  }
  if (focused == PanelKind::Chan && chan_composer_open(ui)) {
    if (ui.app != nullptr) chan_panel_key(key, *ui.app);
    return KeyResult::None;
  }
  if (ui.overlays.menu_open) {
    return settings_menu_key(ui, key) == MenuKeyResult::Quit ? KeyResult::Quit : KeyResult::None;
  }
  if (ui.overlays.help_open) {
    // The key that closes the help is used up, so q here does not also ask to quit.
    ui.overlays.help_open = false;
    return KeyResult::None;
  }
  if (key_is(key, '?')) {
    if (focused == PanelKind::DeFi && ui.defi_tab == static_cast<uint8_t>(DefiTab::Mig)) {
      migration_docs_key(ui);
    } else {
      ui.overlays.help_open = true;
      ui.overlays.quit_pending = false;
    }
    return KeyResult::None;
  }
  // Must stay ahead of global_key, which clears the flag that the second q depends on.
  if (key_is(key, 'q')) return quit_key(ui.overlays);
  global_key(ui, key);
  return KeyResult::None;
}

void handle_input_quiet(UiState& ui, const InputQuiet& quiet) {
  if (ui.app == nullptr) return;
  if (confirm_quiet(ui.trade.confirm_ask, quiet)) trade_confirmed(ui);
  if (confirm_quiet(ui.trade.route_ask, quiet)) trade_route_confirmed(ui);
  // confirm_quiet runs first, so the question learns of the quiet even when no send is pending.
  if (confirm_quiet(ui.panels.wallet.send_ask, quiet) && ui.panels.wallet.send_confirm_pending) {
    wallet_send(ui);
  }
  wallet_phrase_quiet(ui, quiet);
  ai_post_quiet(ui, quiet);
}

KeyResult loading_key(Overlays& overlays, const KeyPress& key) {
  if (is_ctrl_c(key)) return KeyResult::Quit;
  if (is_ctrl_z(key)) return KeyResult::Suspend;
  if (key_is(key, 'q')) return quit_key(overlays);
  // As in global_key, any other key between two presses of q starts the count afresh.
  overlays.quit_pending = false;
  return KeyResult::None;
}

}  // namespace vmr::tui
