/*
 * Turns governance tool calls into on-chain instructions and hands them on for simulation or
 * sending. A handler checks its arguments, loads the signer, reads whatever accounts it needs,
 * builds one instruction and passes it to a send helper; the first step that fails ends the call
 * with a refusal text. Vote, execute and cancel share their opening steps, while create parses its
 * own arguments and also generates a key pair for the new proposal. Vote and execute learn the
 * pool from the stored proposal rather than from the caller, and cancel reads no account. The
 * table at the end ties each published name and schema to its handler.
 */
#include "mcp/tools_gov.hpp"

#include <array>
#include <string>

#include "core/accounts/governance_account.hpp"
#include "core/instruction_data.hpp"
#include "core/keypair_source.hpp"
#include "core/well_known.hpp"
#include "protocol/gov/instructions.hpp"

namespace vmr::mcp {
namespace {

using M = AccountMeta;

// The pool named by a proposal or an argument, or the reply refusing it.
std::expected<PoolAccount, std::string> read_pool(const McpEndpoint& endpoint, const Pubkey& pool) {
  // The error kind decides the wording, so callers can pass the text on unchanged. Errors not
  // named in the switch, RPC failures among them, share the fetch-failure reply.
  auto read = fetch_and_parse_pool(endpoint, pool);
  if (read) return *read;
  switch (read.error()) {
    case Error::AccountNotFound:
      return std::unexpected("Pool account not found.");
    case Error::ParseError:
      return std::unexpected("Failed to parse pool data.");
    case Error::InvalidAccountData:
      return std::unexpected(format_not_program_account(pool, endpoint.program_id));
    default:
      return std::unexpected("Failed to fetch pool data from RPC.");
  }
}

// The proposal at `proposal`, decoded, or the reply refusing it.
std::expected<GovProposal, std::string> read_proposal(const McpEndpoint& endpoint,
                                                      const Pubkey& proposal) {
  // The two texts cover a failed RPC call and an absent account, so the error that comes back is
  // already the reply. Decoding errors are all reduced to one fixed text.
  auto data = fetch_tool_account_data(endpoint, proposal, "Failed to fetch proposal data from RPC.",
                                      "Proposal account not found.");
  if (!data) return std::unexpected(data.error());
  auto parsed = parse_gov_proposal_account(*data);
  if (!parsed) return std::unexpected("Failed to parse proposal data.");
  return *parsed;
}

// What every proposal tool does first: the proposal argument, dry_run, the signer and the
// address, or the reply refusing them.
struct ProposalCall {
  // Only the decoded argument: nothing has been read from the chain yet, so the address may hold
  // no proposal at all.
  Pubkey proposal;
  ToolSigner signer;
};

std::expected<ProposalCall, std::string> open_proposal_call(const McpEndpoint& endpoint,
                                                            const Json* arguments) {
  // The order decides which refusal a caller sees. A missing proposal is reported before the key
  // pair is touched, but a malformed address only after the signer has loaded, so "0" together
  // with an unreadable key pair yields the key pair message.
  auto text = get_mcp_string_arg(arguments, "proposal");
  if (!text) return std::unexpected(format_missing_parameter("proposal"));
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!signer) return std::unexpected(signer.error());
  auto proposal = pubkey_from_base58(*text);
  if (!proposal) return std::unexpected("Invalid proposal address.");
  return ProposalCall{*proposal, std::move(*signer)};
}

}  // namespace

void tool_gov_propose_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                         const Pubkey& pool, const Pubkey& lp_mint, const Pubkey& proposer_lp,
                         const Pubkey& proposer, uint8_t proposal_type, uint64_t value) {
  InstructionData<24> data;
  data.u64(kGovProposeTag).u8(proposal_type);
  // These zeros fill offsets 9 to 15, so that the value starts at 16 and the data comes to 8 + 1 +
  // 7 + 8 = 24 bytes. Without them the value would begin at 9.
  for (int i = 0; i < 7; ++i) data.u8(0);
  data.u64(value);
  // Both the proposal and the proposer are signers, so a transaction carrying this instruction
  // needs two signatures; tool_create_proposal supplies the proposal's key pair for that reason.
  fill_instruction(ix, program_id,
                   std::array{M::writable_signer(proposal), M::readonly(pool), M::readonly(lp_mint),
                              M::readonly(proposer_lp), M::writable_signer(proposer),
                              M::readonly(kSystemProgramId)},
                   data.done());
}

void tool_gov_vote_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& vote_record,
                      const Pubkey& proposal, const Pubkey& pool, const Pubkey& lp_mint,
                      const Pubkey& voter_lp, const Pubkey& voter, bool in_favour) {
  // The voter is marked as a read-only signer here. In a transaction where the voter also pays the
  // fee, the account becomes writable at the message level.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(vote_record), M::writable(proposal), M::readonly(pool),
                 M::readonly(lp_mint), M::readonly(voter_lp), M::readonly_signer(voter)},
      InstructionData<9>().u64(kGovVoteTag).u8(in_favour ? 1 : 0).done());
}

Result<ProgramAddress> derive_tool_gov_vote_record(const Pubkey& program_id, const Pubkey& proposal,
                                                   const Pubkey& voter) {
  // The address depends on both keys, so one voter has one record per proposal and gets the same
  // address on a repeated vote. Changing the text or the order of the seeds yields a different
  // address.
  const PdaSeed seeds[] = {PdaSeed::text("govvote"), PdaSeed::key(proposal), PdaSeed::key(voter)};
  return find_program_address(seeds, program_id);
}

// Argument checks come first, then the signer, then the pool read, so a bad argument costs neither
// a key pair load nor an RPC call. The pool's base58 form is the exception: it is decoded only
// after the signer has loaded.
McpToolOutput tool_create_proposal(const McpEndpoint& endpoint, const Json* arguments) {
  auto pool_text = get_mcp_string_arg(arguments, "pool");
  if (!pool_text) return refusal(format_missing_parameter("pool"));
  auto prop_type = get_mcp_int_arg(arguments, "prop_type");
  if (!prop_type) return refusal(format_missing_parameter("prop_type (1-5)"));
  auto value = get_mcp_int_arg(arguments, "value");
  if (!value) return refusal(format_missing_parameter("value"));
  // Keeps the later cast to an unsigned 64-bit value from wrapping: -1 would otherwise become 2^64
  // - 1. Since this runs before the type check, a call with both arguments out of range hears
  // about the value first.
  if (*value < 0) return refusal("value must be non-negative.");
  // The range is tested on the full integer, before it is narrowed to one byte. After narrowing,
  // 261 would be 5 and pass as a valid type.
  if (*prop_type < kGovProposalTypeMin || *prop_type > kGovProposalTypeMax) {
    return refusal(
        std::string("prop_type must be 1-5 (1=Fee, 2=Amp, 3=AdminFee, 4=Pause, 5=Authority)."));
  }
  auto signer = load_tool_signer(endpoint, arguments, kKeypairFailedVarText);
  if (!signer) return refusal(signer.error());
  // Refers into the loaded signer, which has to stay in place until the transaction has been sent.
  const Pubkey& proposer = signer->signer.pubkey;
  auto pool = pubkey_from_base58(*pool_text);
  if (!pool) return refusal("Invalid pool address.");
  auto account = read_pool(endpoint, *pool);
  if (!account) return refusal(account.error());

  // The new proposal's address is this key pair's public key, so it differs from call to call
  // unless the random source in the endpoint's seams is fixed, as a test may do.
  auto proposal = generate_keypair(endpoint.seams);
  if (!proposal) return refusal("Failed to generate a key pair for the new account.");
  // The LP account is derived from the owner and the mint, not looked up, so this step does not
  // tell whether it exists.
  auto proposer_lp = derive_token_ata(proposer, account->lp_mint);
  if (!proposer_lp) return refusal("Failed to derive proposer LP ATA.");
  Instruction ix;
  tool_gov_propose_ix(ix, endpoint.program_id, proposal->pubkey, *pool, account->lp_mint,
                      *proposer_lp, proposer, static_cast<uint8_t>(*prop_type),
                      static_cast<uint64_t>(*value));
  // The generated key pair goes along as an additional signer next to the user's, matching the two
  // signer accounts in the instruction.
  return send_tool_transaction(endpoint, {&ix, 1}, *signer, {&*proposal, 1});
}

McpToolOutput tool_vote_proposal(const McpEndpoint& endpoint, const Json* arguments) {
  auto vote_for = get_mcp_bool_arg(arguments, "vote_for");
  if (!vote_for) return refusal(vote_for.error());
  // Two layers are unpacked here: a value of the wrong type was refused above, while an absent one
  // is empty and becomes false. Leaving out vote_for therefore casts a vote against.
  const bool in_favour = vote_for->value_or(false);
  auto call = open_proposal_call(endpoint, arguments);
  if (!call) return refusal(call.error());
  auto proposal = read_proposal(endpoint, call->proposal);
  if (!proposal) return refusal(proposal.error());
  // The pool is read for its LP mint, which the instruction lists and from which the voter's LP
  // account is derived.
  auto pool = read_pool(endpoint, proposal->pool);
  if (!pool) return refusal(pool.error());
  const Pubkey& voter = call->signer.signer.pubkey;
  auto record = derive_tool_gov_vote_record(endpoint.program_id, call->proposal, voter);
  if (!record) return refusal("Failed to derive vote record PDA.");
  auto voter_lp = derive_token_ata(voter, pool->lp_mint);
  if (!voter_lp) return refusal("Failed to derive voter LP ATA.");
  Instruction ix;
  tool_gov_vote_ix(ix, endpoint.program_id, record->address, call->proposal, proposal->pool,
                   pool->lp_mint, *voter_lp, voter, in_favour);
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_execute_proposal(const McpEndpoint& endpoint, const Json* arguments) {
  auto call = open_proposal_call(endpoint, arguments);
  if (!call) return refusal(call.error());
  // The proposal is read only to find its pool, which the instruction needs. Its votes and state
  // are not examined here.
  auto proposal = read_proposal(endpoint, call->proposal);
  if (!proposal) return refusal(proposal.error());
  Instruction ix;
  build_gov_execute_ix(ix, endpoint.program_id, call->proposal, proposal->pool,
                       call->signer.signer.pubkey);
  return send_tool_instruction(endpoint, ix, call->signer);
}

McpToolOutput tool_cancel_proposal(const McpEndpoint& endpoint, const Json* arguments) {
  auto call = open_proposal_call(endpoint, arguments);
  if (!call) return refusal(call.error());
  // The instruction takes just the proposal and the signer, so any well-formed address gets as far
  // as the send.
  Instruction ix;
  build_gov_cancel_ix(ix, endpoint.program_id, call->proposal, call->signer.signer.pubkey);
  return send_tool_instruction(endpoint, ix, call->signer);
}

// This group's rows of the published tool list, in the order the list gives them.
std::span<const McpTool> gov_tools() {
  // Static storage keeps the returned span valid after the function ends. The schemas describe
  // what the handlers enforce themselves: the required names match their missing-parameter checks,
  // and the false default of vote_for matches the fallback in tool_vote_proposal. Change both
  // sides together.
  static constexpr McpTool kTools[] = {
      {"create_proposal",
       "Create a governance proposal for a Velmor pool, voted on by its LP holders.",
       R"({"type":"object","properties":{)"
       R"("pool":{"type":"string","description":"Base58 pool address"},)"
       R"("prop_type":{"type":"integer","description":"Proposal type, 1-5"},)"
       R"("value":{"type":"integer","description":"Proposed value"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["pool","prop_type","value"]})",
       tool_create_proposal},
      {"vote_proposal", "Vote on a Velmor governance proposal with LP tokens.",
       R"({"type":"object","properties":{)"
       R"("proposal":{"type":"string","description":"Base58 proposal address"},)"
       R"("vote_for":{"type":"boolean")"
       R"(,"description":"true votes for, false against")"
       R"(,"default":false},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["proposal"]})",
       tool_vote_proposal},
      {"execute_proposal", "Execute a passed Velmor governance proposal.",
       R"({"type":"object","properties":{)"
       R"("proposal":{"type":"string","description":"Base58 proposal address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["proposal"]})",
       tool_execute_proposal},
      {"cancel_proposal", "Cancel a Velmor governance proposal.",
       R"({"type":"object","properties":{)"
       R"("proposal":{"type":"string","description":"Base58 proposal address"},)"
       R"("keypair":{"type":"string"},)"
       R"("dry_run":{"type":"boolean","default":false})"
       R"(},"required":["proposal"]})",
       tool_cancel_proposal},
  };
  return kTools;
}

}  // namespace vmr::mcp
