// `vmr strategy exec`: a preset run on chain. The program is built for the given amount, the named
// pools are read and the program simulated on them; programs of one instruction are checked
// against the product service's chain simulator; then the transaction is summarised, confirmed on
// standard input and sent as one `rtexec` instruction of the protocol program. Every check that
// fails stops the command before anything is signed, and nothing is signed that was not simulated:
// the account positions sent are those the interpreter modelled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/command.hpp"
#include "trading/strategy/options.hpp"
#include "trading/strategy/program.hpp"
#include "trading/strategy/registry.hpp"

namespace vmr {

// The service's simulator is given this long to answer.
inline constexpr uint32_t kStrategyCrossCheckTimeoutMs = 45'000;
// The most of its reply that is read.
inline constexpr size_t kStrategyCrossCheckReplyMax = 256 * 1024;
// A strategy account of the user is attached only when it holds at least this many bytes.
inline constexpr size_t kStrategyAccountMinSize = kStrategyAccountSize;

// The words after `exec`.
CommandResult strategy_sim_exec(const Context& ctx, Args words);

// Refuses the first of `words` that exec's option table does not take, as exec itself refuses it
// (scan_send_options), naming `command`: a loop that runs exec can stop before its first tick
// rather than fail on every one.
CommandResult strategy_check_exec_words(Args words, std::string_view command);

// The chain cross-check of a program whose local simulation gave `local_output`: a program of
// other than one op prints why it is skipped and passes; one of one op is posted to the service's
// simulator (its bytecode, the amount and the `--pool` texts of `options`) and passes when the
// service agrees, cannot be asked or gives no usable answer (each with its line). A different
// answer fails with EngineDisagreement unless `options.allow_engine_mismatch`.
CommandResult strategy_chain_cross_check(const Settings& settings, const StrategyProgram& program,
                                         const StrategyOptions& options, uint64_t local_output);

}  // namespace vmr
