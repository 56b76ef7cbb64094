// The farm tools: three queries (get_farm, list_farms, get_farm_positions) and six transaction
// tools (create_farm, stake_lp, unstake_lp, claim_farm_rewards, lock_lp, claim_unlocked_lp).
//
// The transaction tools send their own layouts under the farm tags, which differ from the command
// line's: a farm created under a fresh key pair, vaults keyed by the farm ("farmvault" and
// "rewardvault"), shorter stake and unstake data, and an owner that signs without being writable.
// Claims share the command line's builder. Every lock duration is read as "duration" in seconds.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

McpToolOutput tool_get_farm(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_list_farms(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_get_farm_positions(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_create_farm(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_stake_lp(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_unstake_lp(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_claim_farm_rewards(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_lock_lp(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_claim_unlocked_lp(const McpEndpoint& endpoint, const Json* arguments);

// The tools' farm-keyed vaults: seeds "farmvault", farm and "rewardvault", farm.
Result<ProgramAddress> derive_tool_farm_lp_vault(const Pubkey& program_id, const Pubkey& farm);
Result<ProgramAddress> derive_tool_farm_reward_vault(const Pubkey& program_id, const Pubkey& farm);

// The tools' instruction variants. Account lists: w = writable, s = signer, - = neither.

// Accounts: farm (s, w; a fresh key pair), pool (-), reward_mint (-), payer (s), System (-).
// Data (32 bytes): tag, reward_rate u64, start i64, end i64.
void tool_create_farm_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& farm,
                         const Pubkey& pool, const Pubkey& reward_mint, const Pubkey& payer,
                         uint64_t reward_rate, int64_t start_time, int64_t end_time);

// Accounts: user_position (w), farm (w), user_lp (w), lp_vault (w), owner (s), Token (-).
// Data (16 bytes): tag, amount u64.
void tool_farm_stake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                        const Pubkey& farm, const Pubkey& user_lp, const Pubkey& lp_vault,
                        const Pubkey& owner, uint64_t amount);
// The accounts and data of tool_farm_stake_ix under the unstake tag.
void tool_farm_unstake_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                          const Pubkey& farm, const Pubkey& user_lp, const Pubkey& lp_vault,
                          const Pubkey& owner, uint64_t amount);

// Accounts: user_position (w), farm (w), owner (s), System (-). Data (24 bytes): tag, amount
// u64, duration i64 in seconds.
void tool_farm_lock_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& user_position,
                       const Pubkey& farm, const Pubkey& owner, uint64_t amount,
                       int64_t duration_seconds);
// The accounts of tool_farm_lock_ix; data (8 bytes): the tag alone.
void tool_farm_claim_unlocked_ix(Instruction& ix, const Pubkey& program_id,
                                 const Pubkey& user_position, const Pubkey& farm,
                                 const Pubkey& owner);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> farm_tools();

}  // namespace vmr::mcp
