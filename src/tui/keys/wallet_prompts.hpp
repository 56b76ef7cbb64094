// The Wallet panel's modal prompts: the wallet-store unlock prompt, the wallet switcher, creating
// and importing a wallet, following a wallet and sending SOL after a confirmation. Keys come here
// from the key dispatch while a prompt is open; results show as the panel's status message.
#pragma once

#include <cstdint>
#include <string_view>

#include "tui/keys/panel_hooks.hpp"
#include "tui/panels/wallet_panel.hpp"
#include "tui/state/ui_state.hpp"

namespace vmr::tui {

// Adds a printable character to the selected prompt field unless it is full; removes (and wipes)
// the last one. Both do nothing without a selected field.
void wallet_field_append(WalletPanel& wallet, char c);
void wallet_field_backspace(WalletPanel& wallet);

// Closes the prompts and empties their fields (the send step, the switcher and the follow prompt
// stay as they are).
void close_wallet_prompts(UiState& ui);

// The key dispatch's two entries are declared in panel_hooks.hpp and defined here:
// unlock_prompt_key: Enter opens the store with the typed password and goes on with what asked for
// the unlock; Esc gives up. wallet_prompt_key: the open prompt's keys; it takes the state lock
// itself where it reads or writes what other threads share (the follow list, the balances, the
// send form a transfer worker reports into).

// The amount field filled with the SOL balance less the reserve, as exact SOL; under the reserve,
// or with a balance not read, an error status and nothing filled.
void wallet_fill_max(const StateLock& held, UiState& ui);

// The input has been quiet after a read (handle_input_quiet): when that is the pause after the
// Enter or Esc that waits on the new wallet's phrase screen, the phrase goes (Esc closes the
// prompt, Enter shows that the wallet was created) and the wallet becomes the one in use.
void wallet_phrase_quiet(UiState& ui, const InputQuiet& quiet);

// The confirmation answered (a y with a pause before and after it, handle_input_quiet): checks the
// recipient, the amount and the signer and starts the SOL transfer on the worker slot (opening the
// unlock prompt first when only the locked store could sign).
void wallet_send(UiState& ui);

}  // namespace vmr::tui
