/*
 * Builds the governance instructions and derives the addresses they act on. A caller derives the
 * proposal, vote record or escrow address first, then passes it to a builder, along with its bump
 * where the data carries one. The builders write account lists and byte layouts by position, so
 * reordering an account or a field changes what the program reads.
 */
#include "protocol/gov/instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// The buffer's size N is deduced from the argument; the caller must have counted these n bytes in
// it.
template <size_t N>
void put_zeros(InstructionData<N>& d, size_t n) {
  for (size_t i = 0; i < n; ++i) d.u8(0);
}

}  // namespace

std::string_view gov_proposal_type_word(uint8_t proposal_type) {
  static constexpr std::string_view kWords[] = {"FEE_CHANGE", "AMP_CHANGE", "ADMIN_FEE", "PAUSE",
                                                "AUTHORITY"};
  // The range check comes first because the subtraction below is used directly as an array index.
  if (proposal_type < kGovProposalTypeMin || proposal_type > kGovProposalTypeMax) return "UNKNOWN";
  return kWords[proposal_type - kGovProposalTypeMin];
}

// The creation time is a seed, so one pool can have many proposals, but the same pool and time
// give the same address. GovProposeFields::created_at must carry this same value.
Result<ProgramAddress> derive_gov_proposal_pda(const Pubkey& program_id, const Pubkey& pool,
                                               int64_t created_at) {
  const auto time = InstructionData<8>().i64(created_at).done();
  const PdaSeed seeds[] = {PdaSeed::text("proposal"), PdaSeed::key(pool), PdaSeed::bytes(time)};
  return find_program_address(seeds, program_id);
}

// One proposal and voter pair maps to one record address.
Result<ProgramAddress> derive_gov_vote_record_pda(const Pubkey& program_id, const Pubkey& proposal,
                                                  const Pubkey& voter) {
  const PdaSeed seeds[] = {PdaSeed::text("vote"), PdaSeed::key(proposal), PdaSeed::key(voter)};
  return find_program_address(seeds, program_id);
}

// Only the pool is a seed, so all its proposals share one escrow.
Result<ProgramAddress> derive_gov_escrow_pda(const Pubkey& program_id, const Pubkey& pool) {
  const PdaSeed seeds[] = {PdaSeed::text("gov_escrow"), PdaSeed::key(pool)};
  return find_program_address(seeds, program_id);
}

namespace {

// The 105 bytes are tag 8, type 1, zeros 7, value 8, zeros 64, time 8, bump 1 and rent 8. The
// first padding puts the value at offset 16, the second puts the time at offset 88.
std::array<uint8_t, 105> propose_data(const GovProposeFields& f) {
  TaggedData<105> d(kGovProposeTag);
  d.u8(f.proposal_type);
  put_zeros(d, 7);
  d.u64(f.value);
  put_zeros(d, 64);
  d.i64(f.created_at).u8(f.bump).u64(kGovProposalRentLamports);
  return d.done();
}

}  // namespace

void build_gov_propose_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                          const Pubkey& pool, const Pubkey& lp_mint, const Pubkey& proposer_lp,
                          const Pubkey& proposer, const GovProposeFields& f) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(proposal), M::writable(pool), M::readonly(lp_mint),
                              M::readonly(proposer_lp), M::writable_signer(proposer),
                              M::readonly(kSystemProgramId)},
                   propose_data(f));
}

// The 35 data bytes are tag 8, vote 1, record bump 1, weight 8, record rent 8, escrow bump 1 and
// escrow rent 8. Each bump belongs to its own address and they are not interchangeable.
void build_gov_vote_ix(Instruction& ix, const Pubkey& program_id, const GovVoteAccounts& a,
                       const GovVoteFields& f) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(a.vote_record), M::writable(a.proposal),
                              M::readonly(a.pool), M::readonly(a.lp_mint), M::writable(a.voter_lp),
                              M::writable(a.escrow), M::writable_signer(a.voter),
                              M::readonly(kTokenProgramId), M::readonly(kSystemProgramId)},
                   TaggedData<35>(kGovVoteTag)
                       .u8(f.in_favour ? 1 : 0)
                       .u8(f.vote_record_bump)
                       .u64(f.weight)
                       .u64(kGovVoteRecordRentLamports)
                       .u8(f.escrow_bump)
                       .u64(kGovEscrowRentLamports)
                       .done());
}

// The data is the tag alone; the pool is writable here, while cancelling does not list it.
void build_gov_execute_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                          const Pubkey& pool, const Pubkey& executor) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(proposal), M::writable(pool), M::readonly_signer(executor)},
      TaggedData<8>(kGovExecuteTag).done());
}

void build_gov_cancel_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                         const Pubkey& proposer) {
  fill_instruction(ix, program_id, std::array{M::writable(proposal), M::readonly_signer(proposer)},
                   TaggedData<8>(kGovCancelTag).done());
}

}  // namespace vmr
