// The single-trade pump subcommands. Buy and sell simulate unless given --send, and reach PumpFun
// either through the protocol's program (an `rtexec` strategy program, the default) or directly;
// since PumpFun's fee recipient rotates, both try candidate fee recipients in simulation until one
// is accepted and send only that one. The scanners call pump_buy and pump_sell with argument lists
// of their own, so the option tables below are also their interface.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/command.hpp"
#include "core/instruction.hpp"
#include "core/send_session.hpp"
#include "trading/pump/instructions.hpp"
#include "trading/pump/ledger.hpp"

namespace vmr {

// Every pump transaction: a 50,000 micro-lamport priority fee and 400,000 compute units.
inline constexpr uint64_t kPumpPriorityFee = 50'000;
inline constexpr uint32_t kPumpComputeUnits = 400'000;

// The words after `quote`, `buy` and `sell`.
CommandResult pump_quote(const Context& ctx, Args words);
CommandResult pump_buy(const Context& ctx, Args words);
CommandResult pump_sell(const Context& ctx, Args words);

// pump_buy and pump_sell that keep in `sent` what their send handed to the node; `sent` is left
// empty when nothing was (a refusal, a simulation, a pre-flight that failed).
CommandResult pump_buy_recording(const Context& ctx, Args words, std::optional<PumpSent>& sent);
CommandResult pump_sell_recording(const Context& ctx, Args words, std::optional<PumpSent>& sent);

// The words after `snipe`, `scalp`, `hunt`, `swarm`, `agent` and `crack`.
CommandResult pump_snipe(const Context& ctx, Args words);
CommandResult pump_scalp(const Context& ctx, Args words);
// A hunt that never got the feed in its whole run fails with the feed's error.
CommandResult pump_hunt(const Context& ctx, Args words);
CommandResult pump_swarm(const Context& ctx, Args words);
CommandResult pump_agent(const Context& ctx, Args words);
CommandResult pump_crack(const Context& ctx, Args words);

// Whether `word` is a whole number of a loop's times and counts: a decimal from 0 to 2^63 - 1.
bool pump_reads_as_whole(std::string_view word);

// The value options of the loops: a real number that is not negative (a percentage, a momentum, a
// loss in SOL) or a whole one (a time, a count). The scan refuses any other value by name before
// anything is read, so that no typed exit rule or limit silently becomes its default.
constexpr OptionSpec pump_real_value(std::string_view name) {
  return {name, OptionKind::StrictNumber, {}, reads_as_unsigned_real};
}
constexpr OptionSpec pump_whole_value(std::string_view name) {
  return {name, OptionKind::StrictNumber, {}, pump_reads_as_whole};
}

// A pump_real_value option's value, `fallback` when it was not given.
double pump_real_option(const ScannedOptions& scanned, std::string_view name, double fallback);

// The signer of a trade (`keypair_arg`, else the configuration's keypair file), or the result the
// command ends with: success after "No keypair configured (set VELMOR_KEYPAIR or -k)." when no
// file is named (nothing to trade with), CommandFailed when it does not load.
std::expected<Keypair, CommandResult> pump_signer(std::optional<std::string_view> keypair_arg,
                                                  const Config& config);

// The session of a pump transaction (open_send_session): the signer as pump_signer names and
// loads it, with the same results when it cannot; a kPumpPriorityFee priority fee; only simulated
// with `simulate`. The configuration's error unchanged.
std::expected<SendSession, CommandResult> pump_open_session(
    const Context& ctx, std::optional<std::string_view> keypair_arg, bool simulate);

// The SOL amount of a buy in lamports; nothing for an amount that is not positive (the buy then
// ends quietly). Text that is no amount (also nan, inf, past u64 lamports) is refused with
// "Error: invalid SOL amount: <text>\n" and InvalidAmount.
Result<std::optional<uint64_t>> pump_sol_amount(std::string_view text);

// A key option of a trade (`text` from `name` or from the fee tuple); nothing without a text. A
// text that does not decode is refused with "Invalid <name> address." and InvalidArgument.
Result<std::optional<Pubkey>> pump_key_option(std::optional<std::string_view> text,
                                              std::string_view name);

}  // namespace vmr
