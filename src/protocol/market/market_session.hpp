// What every sending `market` subcommand opens with once its words are checked: core's send
// session, and the global virtual-pool account in which the program keeps the markets.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/send_session.hpp"

namespace vmr {

// Compute-unit limits: they reach the chain only with a priority fee, which no market
// subcommand sets.
inline constexpr uint32_t kComputeUnitsMarket = 200'000;
inline constexpr uint32_t kComputeUnitsMarketResolve = 400'000;

// The global virtual-pool account under the session's program id. Failure: "Error: Failed to
// derive global PDA\n", InvalidArgument.
Result<Pubkey> market_global_account(const SendSession& session);

// Sends `ix` alone with the session's signer and prints the send engine's report. When the
// transaction was really sent and confirmed (not under --dry-run), prints `sent_lines` too.
CommandResult send_market_instruction(const SendSession& session, const Instruction& ix,
                                      uint32_t compute_unit_limit, std::string_view sent_lines);

}  // namespace vmr
