// The lottery tools: two queries over lotteries in their extended reading ("!YRETTOL") and four
// transaction tools that address the lottery, its vault and the entries by program-derived
// addresses rather than fresh key pairs. Create sends the `lottery` command's layout
// (build_lottery_create_ix); enter, draw and claim have their own variants below (same tags and
// data as the commands; the user signs alone, without being writable, and pays).
#pragma once

#include <cstdint>

#include "core/accounts/lottery_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// Program addresses under the configured program id: the lottery of a pool ("lottery", pool), its
// vault ("lot_vault", lottery) and a user's entry ("lot_entry", lottery, user).
Result<ProgramAddress> derive_tool_lottery(const Pubkey& program_id, const Pubkey& pool);
Result<ProgramAddress> derive_tool_lottery_vault(const Pubkey& program_id, const Pubkey& lottery);
Result<ProgramAddress> derive_tool_lottery_entry(const Pubkey& program_id, const Pubkey& lottery,
                                                 const Pubkey& user);

// Accounts: lottery (w), entry (w), user (s), user's LP token account (w), vault (w), SPL Token
// program (-). Data (16 bytes): enter tag, ticket count u64.
void tool_lottery_enter_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                           const Pubkey& entry, const Pubkey& user, const Pubkey& user_lp,
                           const Pubkey& vault, uint64_t ticket_count);
// Accounts: lottery (w), user (s), SlotHashes sysvar (-). Data (16 bytes): draw tag, seed u64.
void tool_lottery_draw_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                          const Pubkey& user, uint64_t seed);
// Accounts: lottery (w), entry (w), user (s), user's LP token account (w), vault (w), pool (-),
// SPL Token program (-). Data (8 bytes): claim tag.
void tool_lottery_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& lottery,
                           const Pubkey& entry, const Pubkey& user, const Pubkey& user_lp,
                           const Pubkey& vault, const Pubkey& pool);

// "CLAIMED", "DRAWN", "ACTIVE" (`now_unix_seconds` before the end time) or "ENDED".
std::string_view tool_lottery_status(const LotteryAccountExt& lottery, int64_t now_unix_seconds);

McpToolOutput tool_get_lottery(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_list_lotteries(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_create_lottery(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_enter_lottery(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_draw_lottery(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_claim_lottery(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> lottery_tools();

}  // namespace vmr::mcp
