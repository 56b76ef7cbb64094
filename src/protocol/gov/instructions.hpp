// The four LP-governance instructions of the protocol program (propose, vote, execute, cancel) and
// the program addresses of a proposal, a vote record and a pool's vote escrow. The program keeps
// the rules (voting period, timelock, quorum, threshold, minimum stake); the client only builds.
//
// Data begins with the 8-byte tag written little-endian; the fields after it are little-endian at
// the offsets given. Account lists: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"

namespace vmr {

// "govprop" and "govvote" above a zero low byte; "govexec" and "govcncl" below a zero high byte.
inline constexpr uint64_t kGovProposeTag = 0x676f7670726f7000;
inline constexpr uint64_t kGovVoteTag = 0x676f76766f746500;
inline constexpr uint64_t kGovExecuteTag = 0x00676f7665786563;
inline constexpr uint64_t kGovCancelTag = 0x00676f76636e636c;

// Rent the program moves into the accounts it creates: the rent-exempt minimum of a 256-byte
// proposal, an 88-byte vote record and a 165-byte escrow token account.
inline constexpr uint64_t kGovProposalRentLamports = 2'672'640;
inline constexpr uint64_t kGovVoteRecordRentLamports = 1'503'360;
inline constexpr uint64_t kGovEscrowRentLamports = 2'039'280;

// The proposal types, 1 to 5.
inline constexpr uint8_t kGovProposalTypeMin = 1;
inline constexpr uint8_t kGovProposalTypeMax = 5;

// "FEE_CHANGE", "AMP_CHANGE", "ADMIN_FEE", "PAUSE", "AUTHORITY"; "UNKNOWN" outside 1..5.
std::string_view gov_proposal_type_word(uint8_t proposal_type);

// A proposal: seeds "proposal", the pool, the creation time as 8 bytes (i64 Unix seconds,
// little-endian). Two proposals on one pool within the same second share the address.
Result<ProgramAddress> derive_gov_proposal_pda(const Pubkey& program_id, const Pubkey& pool,
                                               int64_t created_at);
// A vote record: seeds "vote", the proposal, the voter.
Result<ProgramAddress> derive_gov_vote_record_pda(const Pubkey& program_id, const Pubkey& proposal,
                                                  const Pubkey& voter);
// A pool's vote escrow: seeds "gov_escrow", the pool.
Result<ProgramAddress> derive_gov_escrow_pda(const Pubkey& program_id, const Pubkey& pool);

struct GovProposeFields {
  uint8_t proposal_type = 0;
  uint64_t value = 0;
  int64_t created_at = 0;  // the proposal address's time seed
  uint8_t bump = 0;        // the proposal address's bump
};

// Propose. Accounts: proposal (w), pool (w), lp_mint (-), proposer_lp (-), proposer (s, w),
// System program (-). Data (105 bytes): tag; type u8 at 8; zero to 15; value u64 at 16; zero to
// 87; created_at i64 at 88; bump u8 at 96; kGovProposalRentLamports u64 at 97.
void build_gov_propose_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                          const Pubkey& pool, const Pubkey& lp_mint, const Pubkey& proposer_lp,
                          const Pubkey& proposer, const GovProposeFields& fields);

struct GovVoteAccounts {
  Pubkey vote_record;
  Pubkey proposal;
  Pubkey pool;
  Pubkey lp_mint;
  Pubkey voter_lp;
  Pubkey escrow;
  Pubkey voter;
};

struct GovVoteFields {
  bool in_favour = true;
  uint8_t vote_record_bump = 0;
  uint64_t weight = 0;  // raw LP units
  uint8_t escrow_bump = 0;
};

// Vote. Accounts: vote_record (w), proposal (w), pool (-), lp_mint (-), voter_lp (w), escrow (w),
// voter (s, w), SPL Token (-), System program (-). Data (35 bytes): tag; direction u8 at 8 (1 for,
// 0 against); vote record bump u8 at 9; weight u64 at 10; kGovVoteRecordRentLamports u64 at 18;
// escrow bump u8 at 26; kGovEscrowRentLamports u64 at 27.
void build_gov_vote_ix(Instruction& ix, const Pubkey& program_id, const GovVoteAccounts& a,
                       const GovVoteFields& fields);

// Execute. Accounts: proposal (w), the proposal's pool (w), executor (s). Data: the tag.
void build_gov_execute_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                          const Pubkey& pool, const Pubkey& executor);

// Cancel. Accounts: proposal (w), proposer (s). Data: the tag.
void build_gov_cancel_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& proposal,
                         const Pubkey& proposer);

}  // namespace vmr
