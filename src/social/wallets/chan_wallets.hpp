// The imageboard's wallets: the wallet store of core/wallet_store.hpp opened with the chan wallet
// password, and the five labelled wallets made on first use. The store's active wallet is the one
// the chan commands sign with unless told otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "core/wallet_store.hpp"

namespace vmr {

// The wallets made when no store exists, in this order; the first is the active one.
inline constexpr std::array<std::string_view, 5> kDefaultChanWalletLabels = {
    "trading", "treasury", "farming", "staking", "services"};

// The chan wallet password: the store's one password (the WalletPassword of `settings`, the
// command's), empty by default.
std::string chan_wallet_password(const Settings& settings);

// The store read with the chan wallet password, without a lock. FileNotFound when there is no
// store file; the other errors of load_wallet_store_if_present.
Result<WalletStore> chan_wallets_load(const Settings& settings);

// Saves a store loaded for a change and releases its lock. A failure prints "Error saving wallet
// store: error.<Name>\n" and gives SaveFailed.
Result<void> chan_wallets_save(const Settings& settings, WalletStoreChange& change);

// The store; when no store file exists, a new one holding the default wallets, made under the
// store's lock (waited for as `settings` say) so that a command changing the store at the same
// time loses nothing. Their table and recovery phrases are printed once. An unreadable store
// prints "Cannot open wallet store: <Name>\n" and gives its error.
Result<WalletStore> chan_wallets_ensure_default(const Settings& settings);

// A word read as a wallet index: decimal digits only, 0 to 255. "300" or "1a" are labels.
std::optional<uint8_t> wallet_index_word(std::string_view word);

}  // namespace vmr
