// The governance tools: create, vote on, execute and cancel a proposal. Execute and cancel send
// the `governance` commands' instructions; create and vote send the tools' shorter forms below
// (a fresh key-pair proposal account, a "govvote" vote record, no weight, escrow, time or rent).
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"
#include "mcp/tool_args.hpp"

namespace vmr::mcp {

// Propose, the tools' form. Accounts: proposal (s, w), pool (-), lp_mint (-), proposer_lp (-),
// proposer (s, w), System program (-). Data (24 bytes): tag; type u8 at 8; 7 zero bytes; value
// u64 at 16.
void tool_gov_propose_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                         const Pubkey& pool, const Pubkey& lp_mint, const Pubkey& proposer_lp,
                         const Pubkey& proposer, uint8_t proposal_type, uint64_t value);

// Vote, the tools' form. Accounts: vote_record (w), proposal (w), pool (-), lp_mint (-),
// voter_lp (-), voter (s). Data (9 bytes): tag; direction u8 at 8 (1 for, 0 against).
void tool_gov_vote_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& vote_record,
                      const Pubkey& proposal, const Pubkey& pool, const Pubkey& lp_mint,
                      const Pubkey& voter_lp, const Pubkey& voter, bool in_favour);

// The tools' vote record: seeds "govvote", the proposal, the voter.
Result<ProgramAddress> derive_tool_gov_vote_record(const Pubkey& program_id, const Pubkey& proposal,
                                                   const Pubkey& voter);

McpToolOutput tool_create_proposal(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_vote_proposal(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_execute_proposal(const McpEndpoint& endpoint, const Json* arguments);
McpToolOutput tool_cancel_proposal(const McpEndpoint& endpoint, const Json* arguments);

// The group's rows of the tool list (name, description, input schema, handler), in the order
// the list publishes them.
std::span<const McpTool> gov_tools();

}  // namespace vmr::mcp
