// What the Wallet panel's keys and clicks open or refresh: its prompts (the wallet switcher,
// creating and importing a wallet) and its two lists loaded on request.
#pragma once

#include <cstdint>

#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// The prompt fields the Wallet panel types into (WalletPanel::field).
inline constexpr uint8_t kWalletFieldNone = 0;
inline constexpr uint8_t kWalletFieldLabel = 1;
inline constexpr uint8_t kWalletFieldAmount = 2;
inline constexpr uint8_t kWalletFieldRecipient = 3;

// The create prompt at its first step: the label, emptied, is typed into.
void wallet_open_create_prompt(UiState& ui);
// The import prompt at its first step: choosing a key file or a mnemonic.
void wallet_open_import_prompt(UiState& ui);
void wallet_open_switcher(UiState& ui);
// Reload the wallet's own transactions, and the portfolio of the wallet store.
void wallet_refresh_activity(UiState& ui);
void wallet_refresh_portfolio(UiState& ui);

}  // namespace vmr::tui
