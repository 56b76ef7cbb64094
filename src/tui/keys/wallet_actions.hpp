// What the Wallet panel's keys and clicks open or refresh: its prompts (the wallet switcher,
// creating and importing a wallet) and its two lists loaded on request. The prompts that need the
// wallet store open the unlock prompt first while it is locked, and open after the unlock.
#pragma once

#include <cstdint>

#include "tui/panels/wallet_panel.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// The unlock prompt, opened for `next` (which follows a good password) with an empty password; it
// makes the store when there is no store file yet.
void wallet_open_unlock_prompt(UiState& ui, AfterUnlock next);
// Whether the wallet store has no file yet (a folder that cannot be named counts as having one).
bool wallet_store_missing();
// A step of unlocking, creating or importing begins: the status line of the step before (an
// error such as "Passwords do not match" or "Import failed") goes.
void wallet_begin_step(const StateLock& held, WalletPanel& wallet);
void wallet_begin_step(UiState& ui);  // takes the lock itself

// The create prompt at its first step: the label, emptied, is typed into.
void wallet_open_create_prompt(UiState& ui);
// The import prompt at its first step: choosing a key file or a mnemonic.
void wallet_open_import_prompt(UiState& ui);
void wallet_open_switcher(UiState& ui);
// Without a signer, the wallet the application shows and refreshes is the one a send would use:
// the unlocked store's active wallet. Makes it the state's wallet identity when it is another
// (its balances then wait for the next refresh); nothing with a signer or a locked store.
void tui_adopt_send_wallet(const StateLock& held, UiState& ui);
void tui_adopt_send_wallet(UiState& ui);  // takes the lock itself

// Reload the wallet's own transactions, and the portfolio of the wallet store.
void wallet_refresh_activity(UiState& ui);
void wallet_refresh_portfolio(UiState& ui);

// The wallet's latest 20 transactions, newest first, from the application's RPC URL; an empty
// list without a wallet or when the node cannot be asked. Runs on the main thread without the
// state lock: it reads only what start-up wrote.
void load_own_transactions(UiState& ui);
// The first 50 wallets of the unlocked store with their SOL and the number of their SPL token
// accounts holding tokens (0 for a call that fails); empty while the store is locked.
void load_portfolio(UiState& ui);

}  // namespace vmr::tui
