/*
 * Hands a key press to the handler of the focused panel, which changes the UiState and takes the
 * AppState lock where it reads shared lists. Cursors are moved through step, which keeps them
 * inside lists that may shrink or empty between two keys. Locks are kept in narrow scopes where a
 * later call takes the lock itself or starts a worker. A route trade takes two stages: c in
 * trade_command arms the question, and trade_route_confirmed later checks the route again and
 * starts the worker.
 */
#include "tui/keys/panel_commands.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "tui/keys/key_match.hpp"
#include "tui/keys/migration_hint.hpp"
#include "tui/keys/panel_hooks.hpp"
#include "tui/keys/trade_start.hpp"
#include "tui/keys/wallet_actions.hpp"
#include "tui/panels/migration_docs.hpp"
#include "tui/trade/trade_workers.hpp"
#include "tui/ui/helpers.hpp"
#include "tui/view/frame.hpp"

namespace vmr::tui {
namespace {

// At this many followed wallets, f no longer opens the prompt that adds one.
constexpr uint8_t kMaxFollowedWallets = 32;
// Rows of the Trade panel's pair list that the cursor is kept within.
constexpr uint16_t kTradeListRows = 15;
constexpr uint16_t kPoolPageStep = 10;
constexpr uint16_t kDocsPageStep = 20;

// `cursor` one step down (at most `count` - 1) or up (at least 0).
template <class T>
T step(T cursor, size_t count, bool down, size_t by = 1) {
  if (down) {
    // For an empty list `count` - 1 would wrap to the largest size_t and the cursor could run on.
    if (count == 0) return 0;
    // The sum is formed as size_t, so a narrow cursor type cannot wrap before the clamp. Cursor 3
    // with a step of 10 in a list of 8 gives 7; a cursor left past the end of a shortened list is
    // pulled back too.
    return static_cast<T>(std::min<size_t>(cursor + by, count - 1));
  }
  // The comparison comes before the subtraction so an unsigned cursor cannot go below zero: 4 up
  // by 10 gives 0. Moving up does not look at `count`, so a cursor past the end may stay past it.
  return static_cast<T>(cursor > by ? cursor - by : 0);
}

void pools_keys(UiState& ui, const KeyPress& key) {
  uint32_t& cursor = ui.pools_selected;
  // The cursor is not adjusted when the list changes length here; Enter therefore checks it
  // against the size, and the next move down clamps it.
  if (key_is(key, 'e')) {
    ui.show_empty_pools = !ui.show_empty_pools;
    return;
  }
  const bool down = is_down(key) || key_is(key, kKeyPageDown);
  const bool up = is_up(key) || key_is(key, kKeyPageUp);
  const bool page = key_is(key, kKeyPageDown) || key_is(key, kKeyPageUp);
  const bool enter = key_is(key, kKeyEnter);
  if (!down && !up && !enter) return;
  std::optional<Pubkey> chosen;
  {
    // The address is copied into `chosen` under the lock, so nothing refers to the pool list once
    // the scope ends.
    StateLock held(*ui.app);
    // The Pools list as the panel shows it.
    const PoolsByTvl pools = listed_pools(held, ui.app->pool_map, ui.show_empty_pools);
    if (down || up) {
      cursor = step(cursor, pools.size(), down, page ? kPoolPageStep : 1);
    } else if (cursor < pools.size()) {
      chosen = pools[cursor].address;
    }
  }
  if (chosen) {
    ui.selected_pool = {*chosen, true};
    ui.panel_visible[static_cast<size_t>(PanelKind::Detail)] = true;
  }
}

void detail_command(UiState& ui, const KeyPress& key) {
  // Drops the selection but leaves the Detail panel switched on.
  if (is_back(key)) ui.selected_pool.selected = false;
}

bool signer_known(const UiState& ui) { return ui.has_signer || ui.app->has_wallet; }

void wallet_command(UiState& ui, const KeyPress& key) {
  WalletPanel& w = ui.panels.wallet;
  const auto tab = static_cast<WalletTab>(w.sub_tab);
  // The sub-tab, y and f keys return before the switch, so they work the same on every sub-tab and
  // a case below cannot reuse them.
  if (key_is(key, kKeyTab) || key_is(key, 'l') || key_is(key, kKeyRight)) {
    w.sub_tab = static_cast<uint8_t>((w.sub_tab + 1) % kWalletSubTabs);
    return;
  }
  if (key_is(key, kKeyTab, kModShift) || key_is(key, 'h') || key_is(key, kKeyLeft)) {
    // Adding kWalletSubTabs first makes a step back from sub-tab 0 land on the last one instead of
    // going below zero.
    w.sub_tab = static_cast<uint8_t>((w.sub_tab + kWalletSubTabs - 1) % kWalletSubTabs);
    return;
  }
  if (key_is(key, 'y')) {
    // Nothing here reaches a clipboard: say so for two seconds, when there is anything to copy.
    // The Activity sub-tab copies its entry's signature, which its entries do not hold yet.
    if (tab != WalletTab::Activity && signer_known(ui)) {
      ui.panels.copy_flash.not_supported = true;
      ui.panels.copy_flash.copied = false;
      ui.panels.copy_flash.time = ui.app->seams.now_unix_seconds();
    }
    return;
  }
  if (key_is(key, 'f')) {
    if (w.follow_count < kMaxFollowedWallets) w.follow_add_open = true;
    return;
  }
  const bool down = is_down(key);
  const bool up = is_up(key);
  switch (tab) {
    case WalletTab::Balances:
      if (down || up) {
        StateLock held(*ui.app);
        w.token_cursor = step(w.token_cursor, ui.app->token_balance_count, down);
      } else if (key_is(key, 'w')) {
        wallet_open_switcher(ui);
      } else if (key_is(key, 'c')) {
        wallet_open_create_prompt(ui);
      } else if (key_is(key, 'i')) {
        wallet_open_import_prompt(ui);
      }
      break;
    case WalletTab::Send:
      // A nonzero field counts as an open prompt in wallet_prompt_open. Enter leaves it alone
      // while a send is waiting for its confirmation.
      if (key_is(key, kKeyEnter) && !w.send_confirm_pending) w.field = 2;
      break;
    case WalletTab::Activity:
      if (key_is(key, 'r')) {
        wallet_refresh_activity(ui);
      } else if (key_is(key, 'g')) {
        w.activity_mode = !w.activity_mode;
      } else if ((down || up) && !w.activity_mode) {
        // The cursor belongs to the followed wallets and stays put while activity_mode is on.
        w.follow_cursor = step(w.follow_cursor, w.follow_count, down);
      }
      break;
    case WalletTab::Bundle:
      // A locked wallet leaves the cursor where it is. The d, n and c keys below work either way:
      // they put a command line in the status and run nothing.
      if ((down || up) && ui.wallet_unlocked) {
        w.bundle_cursor = step(w.bundle_cursor, ui.wallet_store.entries.size(), down);
      } else if (key_is(key, 'd')) {
        w.status.assign("CLI: vmr wallet distribute <amount> [--to label1,label2]");
        w.status_kind = 0;
      } else if (key_is(key, 'n')) {
        w.status.assign("CLI: vmr wallet bundle create <name> <count> [--fund <sol>]");
        w.status_kind = 0;
      } else if (key_is(key, 'c')) {
        w.status.assign("CLI: vmr wallet bundle consolidate <name> [--to label]");
        w.status_kind = 0;
      }
      break;
    case WalletTab::Staking:
      if (down || up) {
        // The test against lp_count in the next branch guards the array index, since the cursor is
        // 0 even when there are no positions.
        w.lp_selected = step(w.lp_selected, w.lp_count, down);
      } else if ((key_is(key, 'c') || key_is(key, 'x')) && w.lp_selected < w.lp_count) {
        // Bit 0 of an LP position's actions offers the claim, bit 1 the unstake.
        const uint8_t action = key_is(key, 'c') ? 1 : 2;
        // With actions equal to 1, c passes and x gives 1 & 2 = 0 and is ignored. A match is
        // merely recorded as pending; nothing is sent from here.
        if ((w.lp_positions[w.lp_selected].actions & action) != 0) {
          w.pending_staking_action = action;
        }
      }
      break;
    case WalletTab::Portfolio:
      if (key_is(key, 'r')) wallet_refresh_portfolio(ui);
      break;
  }
}

// The migration docs while they are open; true when the key was theirs.
bool docs_command(UiState& ui, const KeyPress& key) {
  MigrationView& view = ui.migration_view;
  const uint16_t limit = docs_scroll_limit(view);
  if (is_down(key) || key_is(key, kKeyPageDown)) {
    const uint16_t by = is_down(key) ? 1 : kDocsPageStep;
    // Added in a wider type and then clamped, so a scroll near the top of the uint16_t range
    // cannot wrap round to the start.
    view.docs_scroll = static_cast<uint16_t>(std::min<unsigned>(view.docs_scroll + by, limit));
  } else if (is_up(key) || key_is(key, kKeyPageUp)) {
    const uint16_t by = is_up(key) ? 1 : kDocsPageStep;
    view.docs_scroll = static_cast<uint16_t>(view.docs_scroll > by ? view.docs_scroll - by : 0);
  } else if (key_is(key, kKeyTab)) {
    // Tab stops at section 6 and Shift+Tab at 0; neither wraps round.
    docs_select_section(ui, static_cast<uint8_t>(std::min(view.docs_section + 1, 6)));
    return true;
  } else if (key_is(key, kKeyTab, kModShift)) {
    docs_select_section(ui,
                        static_cast<uint8_t>(view.docs_section > 0 ? view.docs_section - 1 : 0));
    return true;
  } else if (is_back(key)) {
    view.docs_open = false;
    return true;
  } else {
    // Keys the docs do not use go on to the migration view, so d, p and x still act on a selected
    // pool behind open docs.
    return false;
  }
  // Reached after scrolling alone; the section and back keys have returned by now.
  help_section_for_scroll(ui);
  return true;
}

// The migration view's own keys; true when the key was one of them.
bool migration_command(UiState& ui, const KeyPress& key) {
  MigrationView& view = ui.migration_view;
  // The order decides who gets a shared key: docs first, then the selected pool, then the list.
  // With docs open over a selected pool, one back key closes the docs and a second drops the
  // selection.
  if (view.docs_open && docs_command(ui, key)) return true;
  if (view.selected) {
    if (is_back(key)) {
      view.selected = false;
      return true;
    }
    static constexpr std::pair<char, MigrationAction> kHints[] = {
        {'d', MigrationAction::Deposit},
        {'p', MigrationAction::PauseOrUnpause},
        {'x', MigrationAction::Close}};
    for (const auto& [letter, action] : kHints) {
      if (key_is(key, static_cast<uint32_t>(letter))) {
        // Called with no lock held, because migration_command_hint takes the AppState lock itself.
        migration_command_hint(ui, static_cast<uint8_t>(action));
        return true;
      }
    }
  }
  const bool down = is_down(key);
  if (down || is_up(key)) {
    StateLock held(*ui.app);
    view.cursor = step(view.cursor, ui.app->migrations.count, down);
    return true;
  }
  if (key_is(key, kKeyEnter)) {
    StateLock held(*ui.app);
    if (view.cursor < ui.app->migrations.count) {
      // The address is kept rather than the index, so the selection still means the same pool if
      // the list changes order.
      view.selected_address = ui.app->migrations.entries[view.cursor].address;
      view.selected = true;
    }
    return true;
  }
  return false;
}

void defi_command(UiState& ui, const KeyPress& key) {
  // On the migration tab its own keys come first; what it leaves falls through to the tab letters.
  if (ui.defi_tab == static_cast<uint8_t>(DefiTab::Mig) && migration_command(ui, key)) return;
  // A letter's place is the number of the tab it opens, f for 0 and m for 2, so the order must
  // match DefiTab.
  static constexpr std::string_view kTabLetters = "fgmoclvi";
  for (size_t i = 0; i < kTabLetters.size(); ++i) {
    if (key_is(key, static_cast<uint32_t>(kTabLetters[i]))) {
      ui.defi_tab = static_cast<uint8_t>(i);
      return;
    }
  }
}

void ai_command(UiState& ui, const KeyPress& key) {
  // The place is the mode number, t for 0 up to d for 3. Choosing a mode also puts the feed's
  // selection back to its first post; other keys go to ai_panel_key.
  static constexpr std::string_view kModeLetters = "trsd";
  for (size_t i = 0; i < kModeLetters.size(); ++i) {
    if (key_is(key, static_cast<uint32_t>(kModeLetters[i]))) {
      ui.ai_mode = static_cast<uint8_t>(i);
      StateLock held(*ui.app);
      ui.app->feed.selected_post = 0;
      return;
    }
  }
  ai_panel_key(ui, key);
}

// Moves the pair-list cursor over the pools the list shows, keeping it within the 15 rows shown.
void trade_list_move(const StateLock& held, UiState& ui, bool down) {
  TradeForm& form = ui.trade;
  // Called for its return value, the number of matches under the current search; the visitor does
  // nothing.
  const size_t matches = visit_trade_list(held, *ui.app, form, SIZE_MAX,
                                          [](size_t, const PoolInfo&) { return false; });
  form.list_cursor = step(form.list_cursor, matches, down);
  // The window follows the cursor by the least amount. With the scroll at 0, moving to row 15 sets
  // it to 1, so rows 1 to 15 show.
  if (form.list_cursor < form.list_scroll) form.list_scroll = form.list_cursor;
  if (form.list_cursor >= form.list_scroll + kTradeListRows) {
    form.list_scroll = static_cast<uint16_t>(form.list_cursor - kTradeListRows + 1);
  }
}

void trade_list_take(const StateLock& held, UiState& ui) {
  TradeForm& form = ui.trade;
  // Points into the shared state, so it is used only while the caller's lock, passed as `held`,
  // lasts. With no pool at the cursor the form and its search stay as they were.
  const PoolInfo* pool = nullptr;
  visit_trade_list(held, *ui.app, form, form.list_cursor, [&](size_t, const PoolInfo& at) {
    pool = &at;
    return false;
  });
  if (pool == nullptr) return;
  form.pool = pool->address;
  form.has_pool = true;
  form.search_open = false;
  form.search.clear();
}

void trade_command(UiState& ui, const KeyPress& key) {
  TradeForm& form = ui.trade;
  {
    // One lock covers the whole key, and the helpers receive it as `held` instead of taking their
    // own.
    StateLock held(*ui.app);
    if (key_is(key, kKeyTab)) {
      form.focus = form.focus == 0 ? 1 : 0;
    } else if (key_is(key, 'b') || key_is(key, 's')) {
      form.direction = key_is(key, 'b') ? 0 : 1;
      // A confirmation asked for one side must not carry over to the other; a change of order type
      // clears it for the same reason.
      form.confirm_pending = false;
      // The shown routes must be those of the side and pair the form shows, or c would trade
      // another way round.
      if (form.route_view) search_trade_routes(held, ui);
    } else if (form.focus == 0) {
      if (is_down(key) || is_up(key)) {
        trade_list_move(held, ui, is_down(key));
      } else if (key_is(key, kKeyEnter)) {
        trade_list_take(held, ui);
        // The pair may just have changed, so the routes on show are searched again.
        if (form.route_view) search_trade_routes(held, ui);
      } else if (key_is(key, '/')) {
        form.search_open = true;
      } else if (key_is(key, kKeyEscape)) {
        form.has_pool = false;
      } else if (key_is(key, 'r')) {
        form.route_view = !form.route_view;
        if (form.route_view) search_trade_routes(held, ui);
      } else if (key_is(key, 'c')) {
        // c executes the route shown at once: it is the confirmation, so only typed on its own
        // with a pause before and after it (trade_route_confirmed once the input has stayed
        // quiet), and only once the route has been on screen for as long.
        if (form.route_view && best_route_beats_direct(held, ui)) confirm_key(form.route_ask, key);
      }
    } else if (key_is(key, kKeyEnter)) {
      form.amount_entry_open = true;
    } else if (key_is(key, kKeyEscape)) {
      form.focus = 0;
    } else if (key_is(key, 'm') || key_is(key, 'l')) {
      form.order_type = key_is(key, 'm') ? 0 : 1;
      form.confirm_pending = false;
    }
  }
}

}  // namespace

void trade_route_confirmed(UiState& ui) {
  {
    // Checked again because the view or the pools may have changed since c was typed; if the route
    // no longer beats the direct trade, nothing starts.
    StateLock held(*ui.app);
    if (!ui.trade.route_view || !best_route_beats_direct(held, ui)) return;
  }
  // The lock is released before a worker starts.
  tui_start_worker(ui, WorkerKind::Route, ui.route_body ? ui.route_body : tui_route_trade_thread);
}

bool wallet_prompt_open(const WalletPanel& wallet) {
  // A step or field of 0 means that prompt is closed.
  return wallet.switcher_open || wallet.create_step != 0 || wallet.import_step != 0 ||
         wallet.follow_add_open || wallet.field != 0 || wallet.send_confirm_pending;
}

void panel_command(UiState& ui, const KeyPress& key) {
  const auto focused = focused_panel(ui);
  // The handlers below use ui.app without a check of their own and rely on this one.
  if (!focused || ui.app == nullptr) return;
  switch (*focused) {
    case PanelKind::Pools:
      pools_keys(ui, key);
      break;
    case PanelKind::Detail:
      detail_command(ui, key);
      break;
    case PanelKind::Wallet:
      wallet_command(ui, key);
      break;
    case PanelKind::DeFi:
      defi_command(ui, key);
      break;
    case PanelKind::AI:
      ai_command(ui, key);
      break;
    case PanelKind::Trade:
      trade_command(ui, key);
      break;
    case PanelKind::Chan:
      chan_panel_key(key, *ui.app);
      break;
    // A focused panel without a case here ignores the key.
    default:
      break;
  }
}

}  // namespace vmr::tui
