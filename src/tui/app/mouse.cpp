/*
 * Turns a left press into a focus change and, on the Wallet panel, into an action. The first
 * rectangle under the pointer decides the panel; its origin is subtracted and `wallet_click_at`
 * maps the result to an action without touching any state. `apply_wallet_click` then carries that
 * action out.
 */
#include "tui/app/mouse.hpp"

#include <array>
#include <optional>
#include <string_view>

#include "tui/keys/wallet_actions.hpp"

namespace vmr::tui {
namespace {

// The sub-tab labels as the Wallet panel lays them out on its first two rows: from column 1, each
// followed by two blanks.
constexpr std::array<std::string_view, 6> kWalletTabs = {"Balances", "Send",      "Staking",
                                                         "Activity", "Portfolio", "Bundle"};

// The right and bottom edges are exclusive: x = 10 with width 60 covers columns 10 to 69, so
// adjoining panels share no cell.
bool contains(const PanelRect& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

void apply_wallet_click(UiState& ui, const WalletClick& click) {
  using Action = WalletClick::Action;
  WalletPanel& wallet = ui.panels.wallet;
  switch (click.action) {
    case Action::None:
      return;
    case Action::SelectTab:
      wallet.sub_tab = click.tab;
      return;
    case Action::OpenCreate:
      wallet_open_create_prompt(ui);
      return;
    case Action::OpenImport:
      wallet_open_import_prompt(ui);
      return;
    case Action::OpenSwitcher:
      wallet_open_switcher(ui);
      return;
    case Action::EditAmount:
    case Action::EditRecipient: {
      const bool amount = click.action == Action::EditAmount;
      wallet.field = amount ? kWalletFieldAmount : kWalletFieldRecipient;
      // A transfer worker clears these texts when its transfer lands.
      std::optional<StateLock> held;
      // The optional keeps the lock until the case's block ends, which covers the clearing below;
      // without an `app` there is no lock to take.
      if (ui.app != nullptr) held.emplace(*ui.app);
      if (amount) {
        wallet.send_amount.clear();
      } else {
        wallet.send_recipient.clear();
      }
      return;
    }
    case Action::RefreshActivity:
      wallet_refresh_activity(ui);
      return;
    case Action::RefreshPortfolio:
      wallet_refresh_portfolio(ui);
      return;
  }
}

}  // namespace

WalletClick wallet_click_at(int x, int y, uint8_t sub_tab) {
  using Action = WalletClick::Action;
  if (y < 0 || x < 0) return {};
  if (y <= 1) {
    int start = 1;
    for (size_t i = 0; i < kWalletTabs.size(); ++i) {
      // `end` is exclusive. Balances runs from 1 to 9, so Send starts at 11, and columns 9 and 10
      // hit nothing.
      const int end = start + static_cast<int>(kWalletTabs[i].size());
      if (x >= start && x < end) return {Action::SelectTab, static_cast<uint8_t>(i)};
      start = end + 2;
    }
    return {};
  }
  switch (sub_tab) {
    case 0:  // Balances
      // Only the column is checked, so any row from 2 down counts; columns 11 and 22 are gaps.
      if (x >= 1 && x <= 10) return {Action::OpenCreate};
      if (x >= 12 && x <= 21) return {Action::OpenImport};
      if (x >= 23 && x <= 32) return {Action::OpenSwitcher};
      return {};
    case 1:  // Send
      // Rows 0 and 1 have returned already, so this means rows 2 and 3, at any column.
      if (y <= 3) return {Action::EditAmount};
      if (y <= 5) return {Action::EditRecipient};
      return {};
    case 3:  // Activity
      return x <= 2 ? WalletClick{Action::RefreshActivity} : WalletClick{};
    case 4:  // Portfolio
      return x <= 2 ? WalletClick{Action::RefreshPortfolio} : WalletClick{};
    default:
      return {};
  }
}

// Hidden panels are skipped without being counted, so hiding a panel lowers the position of every
// visible one after it.
std::optional<uint8_t> visible_position(const UiState& ui, PanelKind kind) {
  uint8_t position = 0;
  for (PanelKind k : kPanelTabOrder) {
    if (!ui.panel_visible[static_cast<size_t>(k)]) continue;
    if (k == kind) return position;
    ++position;
  }
  return std::nullopt;
}

void handle_mouse(UiState& ui, const MouseEvent& mouse) {
  if (mouse.action != MouseAction::Press || mouse.button != MouseButton::Left) return;
  const int x = mouse.col;
  const int y = mouse.row;
  for (size_t i = 0; i < ui.rect_count && i < kPanelSlots; ++i) {
    const PanelRect& r = ui.panel_rects[i];
    if (!contains(r, x, y)) continue;
    const auto kind = static_cast<PanelKind>(ui.rect_kinds[i]);
    // The rectangles date from the last frame; if the panel is no longer visible, the focus stays
    // where it was.
    if (auto position = visible_position(ui, kind)) ui.focus = *position;
    if (kind == PanelKind::Wallet) {
      apply_wallet_click(ui, wallet_click_at(x - r.x, y - r.y, ui.panels.wallet.sub_tab));
    }
    // The first match takes the press, even when it leads to no action.
    return;
  }
}

}  // namespace vmr::tui
