// Tools with which a pool's authority administers a two-token pool: fee, pause, the
// amplification commit / ramp / stop cycle, circuit breaker, rate limit, oracle validation,
// admin-fee withdrawal and the three steps of an authority transfer. Each checks its arguments,
// loads the call's signer and sends one instruction (or only simulates it when "dry_run" is true).
// Only withdraw_admin_fees reads the pool; the program itself refuses a signer that is not the
// pool's authority, and the reply carries that outcome.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_update_pool_fee(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_set_pool_pause(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_commit_amp_change(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_ramp_amp(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_stop_amp_ramp(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_set_circuit_breaker(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_reset_circuit_breaker(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_set_rate_limit(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_set_oracle(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_withdraw_admin_fees(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_init_authority_transfer(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_complete_authority_transfer(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_cancel_authority_transfer(const McpEndpoint& endpoint, const Json* arguments);

// The tools' own layouts under the pool commands' tags; the other ten send the pool family's.

// commit_amp_change. Accounts: pool (w), authority (s). Data (16 bytes): tag 0xC1D9E3F7A5B8E2C4,
// target amp u64.
void tool_commit_amp_change_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                               const Pubkey& authority, uint64_t target_amp);

// set_circuit_breaker. Accounts: pool (w), authority (s). Data (40 bytes): tag
// 0xCB01CB01CB01CB01, price_dev_bps u64, volume_mult u64, cooldown_slots u64,
// auto_resume_slots u64.
void tool_set_circuit_breaker_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                 const Pubkey& authority, uint64_t price_dev_bps,
                                 uint64_t volume_mult, uint64_t cooldown_slots,
                                 uint64_t auto_resume_slots);

// set_oracle. Accounts: pool (w), authority (s), oracle0 (-), oracle1 (-). Data (24 bytes): tag
// 0x6F72636C01020304, max_staleness seconds u64, max_dev_bps u64.
void tool_set_oracle_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                        const Pubkey& authority, const Pubkey& oracle0, const Pubkey& oracle1,
                        uint64_t max_staleness, uint64_t max_dev_bps);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> pool_admin_tools();

}  // namespace vmr::mcp
