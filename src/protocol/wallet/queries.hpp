// The read-only subcommands of `vmr wallet`: show, balances, lp-positions, portfolio (one address
// or every store wallet with --all), derive-ata, staking and activity. Each handler receives the
// words after its subcommand word; none signs or sends anything.
#pragma once

#include <optional>
#include <string_view>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr uint64_t kActivityLimit = 20;  // signatures `activity` asks for

CommandResult wallet_show(const Context& ctx, Args words);
CommandResult wallet_balances(const Context& ctx, Args words);
CommandResult wallet_lp_positions(const Context& ctx, Args words);
CommandResult wallet_portfolio(const Context& ctx, Args words);
CommandResult wallet_derive_ata(const Context& ctx, Args words);
CommandResult wallet_staking(const Context& ctx, Args words);
CommandResult wallet_activity(const Context& ctx, Args words);

// The store's active wallet, the store opened with `password` (else the WalletPassword of
// `settings`, else the empty password). An empty store prints "Error: No active wallet\n" and gives
// NoWallets; a store that does not open gives its load error after its message.
Result<Pubkey> active_wallet_address(const Settings& settings,
                                     std::optional<std::string_view> password);

}  // namespace vmr
