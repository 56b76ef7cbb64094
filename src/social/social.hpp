// Entry points of the imageboard, chat rooms, names and the Telegram bot.
#pragma once

#include <span>
#include <string_view>

#include "core/command.hpp"

namespace vmr {

// Called with the arguments after chan/vmrchan/boards/board/nostr, with [threads|replies, rest...],
// or with a one-element list holding a "/board" shorthand.
CommandResult run_chan_command(const Context& ctx, Args args);
// Runs the Telegram bot until the process is stopped; returns only on a start-up error.
CommandResult run_telegram_bot(const Context& ctx, Args args);
CommandResult run_wallets_command(const Context& ctx, Args args);
CommandResult run_names_command(const Context& ctx, Args args);

// The families' subcommand rows, in the order they are compared (`chan`'s table is in
// social/chan/subcommands.hpp).
std::span<const Subcommand> wallets_subcommand_rows();
std::span<const Subcommand> names_subcommand_rows();

}  // namespace vmr
