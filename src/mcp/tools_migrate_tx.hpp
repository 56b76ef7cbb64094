// The migration transaction tools of the tool server. Deposit, execute, claim and pause send the
// command line's instructions; create and close send layouts of their own, built here.
#pragma once

#include <array>
#include <cstdint>

#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// The transactions; each signs and sends unless "dry_run" is true.
McpToolOutput tool_create_migration(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_deposit_migration(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_execute_migration(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_claim_migration_vested(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_pause_migration(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_close_migration(const McpEndpoint& endpoint, const Json* arguments);

// create_migration's own instruction: tag "migcreat", type u8, the type's flags u8, 6 zero bytes,
// param0..4 u64 (56 bytes). Accounts: pool (w), old mint (-), new mint (-), pool's old vault (w),
// pool's new vault (w), creator (sw), System program (-), SPL Token program (-).
struct ToolCreateMigrationAccounts {
  Pubkey pool;
  Pubkey old_mint;
  Pubkey new_mint;
  Pubkey old_vault;
  Pubkey new_vault;
  Pubkey creator;
};
void tool_create_migration_ix(Instruction& ix, const Pubkey& program_id,
                              const ToolCreateMigrationAccounts& accounts, uint8_t migration_type,
                              const std::array<uint64_t, 5>& params);

// The flags create_migration sends for a type: VEST for 3 and 10, DECAY for 4, BURN for 5, GATED
// for 8, WLCAP for 9, VEST and BURN for 11, SOL for 12, none otherwise.
uint8_t tool_migration_type_flags(uint8_t migration_type);

// close_migration's own instruction: tag "migclose" (8 bytes). Accounts: pool (w), old vault (w),
// new vault (w), signer's old-token account (w), signer's new-token account (w), signer (sw), SPL
// Token program (-), System program (-).
void tool_close_migration_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                             const Pubkey& old_vault, const Pubkey& new_vault,
                             const Pubkey& user_old_token, const Pubkey& user_new_token,
                             const Pubkey& user);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> migrate_tx_tools();

}  // namespace vmr::mcp
