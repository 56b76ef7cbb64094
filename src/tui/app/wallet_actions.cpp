#include "tui/app/wallet_actions.hpp"

namespace vmr::tui {

void wallet_open_create_prompt(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  wallet.create_step = 1;
  wallet.field = kWalletFieldLabel;
  wallet.label.clear();
}

void wallet_open_import_prompt(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  wallet.import_step = 1;
  wallet.field = kWalletFieldNone;
}

void wallet_open_switcher(UiState& ui) { ui.panels.wallet.switcher_open = true; }

// The two lists and their loaders come with the Wallet panel; until then a refresh has nothing to
// reload.
void wallet_refresh_activity(UiState&) {}
void wallet_refresh_portfolio(UiState&) {}

}  // namespace vmr::tui
