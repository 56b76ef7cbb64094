// The virtual-pool transaction tools: init_vpool_global, create_vpool,
// buy_vpool_tokens, sell_vpool_tokens, graduate_vpool, claim_vpool_vested,
// claim_vpool_creator, flush_vpool, vpool_farm_commit, init_vpool_farming and
// delegate_vpool_creator.
//
// Creating the global account, trading (always the short, unguarded form),
// flushing and handing the creator role on use the command line's builders. The
// other tools send shorter layouts of their own under the command line's tags:
// a create without the creator-percent and pool-kind bytes but with a metadata
// URI, a graduation without treasury, a vesting claim without mint authority
// and treasury, and a creator claim, farm commit and farm init that name only
// the global account, the user and (for farm init) an existing farming-state
// account.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/accounts/vpool_account.hpp"
#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// Reads slot `slot_index` of the global account (commitment "confirmed") and decodes it with the
// virtual-pool slot decoder. Errors: the request's, GlobalMissing when there is no account,
// SlotOutOfRange when the data ends before the slot's decoded 440 bytes.
Result<VpoolSlot> fetch_vpool_slot_info(const RpcClient& client, const Pubkey& global,
                                        uint32_t slot_index);

McpToolOutput tool_init_vpool_global(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_create_vpool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_buy_vpool_tokens(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_sell_vpool_tokens(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_graduate_vpool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_claim_vpool_vested(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_claim_vpool_creator(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_flush_vpool(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_vpool_farm_commit(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_init_vpool_farming(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_delegate_vpool_creator(const McpEndpoint& endpoint, const Json* arguments);

// The tools' instruction variants. Account lists: w = writable, s = signer, - =
// neither.

// What create_vpool sends for a new launch.
struct ToolCreateVpoolParams {
  std::string_view name;    // its first 32 bytes, zero-padded
  std::string_view symbol;  // its first 8 bytes, zero-padded
  std::string_view uri;     // its first 128 bytes, zero-padded; empty leaves the field zero
  uint64_t base_price = 0;  // lamports
  uint64_t slope = 0;
  uint64_t total_supply = 0;  // raw units
};

// Accounts: global (w), user (s, w), System (-). Data (200 bytes): tag; name at
// 8; symbol at 40; URI at 48; base price u64 at 176; slope u64 at 184; total
// supply u64 at 192.
void tool_create_vpool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                          const Pubkey& user, const ToolCreateVpoolParams& p);

// Accounts: global (w), user (s, w), mint ["vpmint", pool id] (w), the mint
// again (w), Token (-), System (-). Data (13 bytes): tag; slot u32 at 8; the
// mint's bump u8 at 12.
void tool_graduate_vpool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                            const Pubkey& user, const Pubkey& mint, uint8_t mint_bump,
                            uint32_t slot);

// Accounts: global (w), holder claim ["vpclaim", pool id, user] (w), real mint
// (w), the user's token account of it (w), user (s, w), the real mint again
// (w), Token (-), System (-). Data (12 bytes): tag; slot u32 at 8.
void tool_claim_vpool_vested_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                const Pubkey& holder_claim, const Pubkey& real_mint,
                                const Pubkey& user_token, const Pubkey& user, uint32_t slot);

// Accounts: global (w), user (s, w), System (-). Data (12 bytes): the
// creator-claim tag; slot u32 at 8.
void tool_claim_vpool_creator_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                 const Pubkey& user, uint32_t slot);

// Accounts: global (w), user (s, w), System (-). Data (12 bytes): the
// farm-commit tag; slot u32 at 8 (no commitment).
void tool_vpool_farm_commit_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                               const Pubkey& user, uint32_t slot);

// Accounts: global (w), farming state (w), user (s, w), System (-). Data (12
// bytes): the farm-init tag; slot u32 at 8.
void tool_init_vpool_farming_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                const Pubkey& farming_state, const Pubkey& user, uint32_t slot);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> vpool_tx_tools();

}  // namespace vmr::mcp
