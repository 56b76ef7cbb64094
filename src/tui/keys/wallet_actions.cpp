/*
 * Opens the Wallet panel's prompts, makes the store's active wallet the application's current one,
 * and fills the panel's transaction list and portfolio over RPC. Opening a prompt first passes
 * needs_unlock, which diverts to the unlock prompt and records the step to resume. Fields of the
 * shared AppState are read and written under a StateLock, which is released before the transaction
 * request goes out.
 */
#include "tui/keys/wallet_actions.hpp"

#include <unistd.h>

#include <algorithm>
#include <optional>

#include "core/base58.hpp"
#include "core/rpc_reads.hpp"
#include "core/wallet_store.hpp"
#include "core/well_known.hpp"

namespace vmr::tui {
namespace {

// While the store is locked the unlock prompt opens first, and `next` follows a good password.
bool needs_unlock(UiState& ui, AfterUnlock next) {
  if (ui.wallet_unlocked) return false;
  wallet_open_unlock_prompt(ui, next);
  // True tells the caller to return at once, before it touches any prompt fields.
  return true;
}

}  // namespace

void wallet_open_unlock_prompt(UiState& ui, AfterUnlock next) {
  WalletPanel& wallet = ui.panels.wallet;
  ui.unlock_prompt_open = true;
  // Characters left from an earlier attempt must not become part of the new password.
  wallet.password.clear();
  wallet.after_unlock = next;
  wallet.new_store = wallet_store_missing();
  wallet_begin_step(ui);
}

bool wallet_store_missing() {
  const auto path = wallet_store_path();
  // Without a store path the answer is false, so an undetermined path does not count as a missing
  // store.
  return path && ::access(path->c_str(), F_OK) != 0;
}

// The unnamed lock parameter makes callers show that they hold the state lock; the overload below
// takes it for those that do not.
void wallet_begin_step(const StateLock&, WalletPanel& wallet) { wallet.status.clear(); }

void wallet_begin_step(UiState& ui) {
  if (ui.app == nullptr) {
    ui.panels.wallet.status.clear();
    return;
  }
  StateLock held(*ui.app);
  wallet_begin_step(held, ui.panels.wallet);
}

void wallet_open_create_prompt(UiState& ui) {
  if (needs_unlock(ui, AfterUnlock::Create)) return;
  wallet_begin_step(ui);
  WalletPanel& wallet = ui.panels.wallet;
  wallet.create_step = 1;
  wallet.field = kWalletFieldLabel;
  wallet.label.clear();
}

void wallet_open_import_prompt(UiState& ui) {
  if (needs_unlock(ui, AfterUnlock::Import)) return;
  wallet_begin_step(ui);
  WalletPanel& wallet = ui.panels.wallet;
  wallet.import_step = 1;
  // Unlike create, which starts on an emptied label, import starts with no text field active.
  wallet.field = kWalletFieldNone;
}

void wallet_open_switcher(UiState& ui) {
  if (needs_unlock(ui, AfterUnlock::Switcher)) return;
  ui.panels.wallet.switcher_open = true;
}

// Does nothing when a signer is present or the store is locked, so the store's wallet does not
// replace the signer's.
void tui_adopt_send_wallet(const StateLock&, UiState& ui) {
  if (ui.app == nullptr || ui.has_signer || !ui.wallet_unlocked) return;
  const WalletStore& store = ui.wallet_store;
  // Also covers an empty store, where active 0 is not below size 0.
  if (store.active >= store.entries.size()) return;
  const Pubkey key = store.entries[store.active].pubkey;
  AppState& state = *ui.app;
  // Adopting the same wallet again must not wipe its balances or raise the generation.
  if (state.has_wallet && state.wallet_key == key) return;
  state.wallet_key = key;
  state.has_wallet = true;
  state.wallet_address.assign(to_base58(key));
  ++state.wallet_generation;
  // Until the next refresh reads them, the last wallet's balances are not this one's.
  state.sol_balance = 0;
  state.token_balance_count = 0;
  // Pending tells the zeros just set apart from balances that were really read as zero.
  state.sol_read = BalanceRead::Pending;
  state.tokens_read = BalanceRead::Pending;
  ui.panels.wallet.own_count = 0;
}

void tui_adopt_send_wallet(UiState& ui) {
  if (ui.app == nullptr) return;
  StateLock held(*ui.app);
  tui_adopt_send_wallet(held, ui);
}

void wallet_refresh_activity(UiState& ui) { load_own_transactions(ui); }
void wallet_refresh_portfolio(UiState& ui) { load_portfolio(ui); }

void load_own_transactions(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  // Emptied first, so a missing wallet or a failed request leaves an empty list rather than old
  // entries.
  wallet.own_count = 0;
  wallet.own_loading = true;
  // The key is copied under the lock, so the slow request below runs without holding it.
  std::optional<Pubkey> key;
  if (ui.app != nullptr) {
    StateLock held(*ui.app);
    if (ui.app->has_wallet) key = ui.app->wallet_key;
  }
  if (!key) {
    wallet.own_loading = false;
    return;
  }
  const RpcClient client = tui_rpc_client(*ui.app);
  auto list = rpc_get_signatures_for_address(client, *key, kOwnTransactions);
  wallet.own_loading = false;
  if (!list) return;
  // The reply's length is not relied on: own_transactions has a fixed size, so the copy stops at
  // kOwnTransactions.
  const size_t n = std::min(list->size(), kOwnTransactions);
  for (size_t i = 0; i < n; ++i) {
    OwnTransaction& entry = wallet.own_transactions[i];
    entry.block_time = (*list)[i].block_time;
    entry.signature.assign((*list)[i].signature);
    entry.failed = (*list)[i].failed;
  }
  wallet.own_count = static_cast<uint8_t>(n);
}

void load_portfolio(UiState& ui) {
  WalletPanel& wallet = ui.panels.wallet;
  wallet.portfolio_count = 0;
  wallet.portfolio_loading = true;
  const auto& entries = ui.wallet_store.entries;
  if (ui.app == nullptr || !ui.wallet_unlocked || entries.empty()) {
    wallet.portfolio_loading = false;
    return;
  }
  const RpcClient client = tui_rpc_client(*ui.app);
  const size_t n = std::min(entries.size(), kPortfolioEntries);
  for (size_t i = 0; i < n; ++i) {
    PortfolioEntry& entry = wallet.portfolio[i];
    entry.label.assign(entries[i].label);
    // A failed balance read shows as 0 lamports and the loop goes on to the next wallet.
    entry.lamports = rpc_get_balance_default(client, entries[i].pubkey).value_or(0);
    entry.token_count = 0;
    const auto accounts = rpc_get_token_accounts_by_owner(
        client, entries[i].pubkey,
        TokenAccountFilter{TokenAccountFilter::kProgramId, kTokenProgramId});
    if (accounts) {
      // Token accounts emptied to a zero amount are left out of the count.
      const auto held = std::count_if(accounts->begin(), accounts->end(),
                                      [](const TokenAccountEntry& a) { return a.amount != 0; });
      // The count is stored in one byte, so it is capped first: 300 would otherwise wrap to 44,
      // and is kept as 255.
      entry.token_count = static_cast<uint8_t>(std::min<long>(held, 255));
    }
  }
  // Set after the loop, so the count covers entries that are completely filled.
  wallet.portfolio_count = static_cast<uint8_t>(n);
  wallet.portfolio_loading = false;
}

}  // namespace vmr::tui
