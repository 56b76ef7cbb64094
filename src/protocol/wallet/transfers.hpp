// The subcommands that move funds out of the user's wallets: send (SOL or one token), send-all,
// distribute (the same SOL amount from the active wallet to many store wallets) and claim (farm
// rewards). A SOL sender always keeps the rent-exempt minimum and one signature fee, and a
// recipient without any account on chain is refused unless --new-recipient says it is new.
#pragma once

#include "core/command.hpp"

namespace vmr {

inline constexpr size_t kDistributeBatch = 12;  // transfers per transaction

CommandResult wallet_send(const Context& ctx, Args words);
CommandResult wallet_send_all(const Context& ctx, Args words);
// `<amount> [--to label1,label2,...] [--token <mint>] [--password <pw>]`; bundle create funds
// its wallets through it.
CommandResult run_wallet_distribute(const Context& ctx, Args words);
CommandResult wallet_claim(const Context& ctx, Args words);

}  // namespace vmr
