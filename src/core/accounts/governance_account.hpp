// LP-token governance proposals ("GOVPROP!"): the decoded proposal, the names of its types and
// statuses, and the two vote percentages readers show.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kGovProposalMagic = "GOVPROP!";
inline constexpr size_t kGovProposalMinSize = 200;
// Proposal listings filter on dataSize alone; lotteries and CL positions share the size, so
// callers decode every result and skip what fails.
inline constexpr uint64_t kGovProposalListDataSize = 256;

struct GovProposal {
  std::array<uint8_t, 8> discriminator{};
  Pubkey pool;  // the governed pool
  Pubkey key_at_40;
  uint8_t proposal_type = 0;  // 1..5, see gov_proposal_type_name
  uint8_t status = 0;         // 0..4, see gov_proposal_status_name
  std::array<uint8_t, 6> pad_74{};
  uint64_t value = 0;  // meaning depends on the type
  uint64_t votes_for = 0;
  uint64_t votes_against = 0;
  uint64_t quorum_base = 0;
  uint64_t word_112 = 0;
  uint64_t word_120 = 0;
  uint64_t word_128 = 0;
  std::array<uint8_t, 64> description{};  // zero-padded text
};

// Errors: InvalidDataSize (fewer than 200 bytes), InvalidDiscriminator.
Result<GovProposal> parse_gov_proposal_account(std::span<const uint8_t> data);

// "Fee Change", "Amp Change", "Admin Fee", "Pause/Unpause", "Authority Transfer"; else "Unknown".
std::string_view gov_proposal_type_name(uint8_t proposal_type);
// "Voting", "Passed", "Rejected", "Executed", "Cancelled"; else "Unknown".
std::string_view gov_proposal_status_name(uint8_t status);
// The description up to its first zero byte (a view into the record).
std::string_view gov_proposal_description(const GovProposal& p);

// votes_for / (votes_for + votes_against) * 100, the sum saturating; 0 when the sum is 0.
double gov_proposal_share_for_pct(const GovProposal& p);
// (votes_for + votes_against) / quorum_base * 100, the sum saturating; 0 when quorum_base is 0.
double gov_proposal_turnout_pct(const GovProposal& p);

}  // namespace vmr
