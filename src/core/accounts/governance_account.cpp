/*
 * Decodes governance proposals and derives what readers show from them: names for the type and
 * status codes, the description text and two vote percentages. Parsing accepts any type or status
 * byte, so unknown codes surface later as "Unknown" and not as a decode error. Both percentages
 * share one saturating vote total.
 */
#include "core/accounts/governance_account.hpp"

#include <limits>

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"
#include "core/saturating.hpp"

namespace vmr {
namespace {

// Types count from 1, so type 1 is entry 0; statuses below count from 0 and index directly.
constexpr std::array<std::string_view, 5> kProposalTypeNames = {
    "Fee Change", "Amp Change", "Admin Fee", "Pause/Unpause", "Authority Transfer"};
constexpr std::array<std::string_view, 5> kProposalStatusNames = {"Voting", "Passed", "Rejected",
                                                                  "Executed", "Cancelled"};

uint64_t total_votes(const GovProposal& p) { return saturating_add(p.votes_for, p.votes_against); }

}  // namespace

Result<GovProposal> parse_gov_proposal_account(std::span<const uint8_t> data) {
  // The last read is the 64-byte description at 136, ending at 200, the minimum size.
  auto checked = check_account(data, kGovProposalMinSize, kGovProposalMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  GovProposal p;
  p.discriminator = r.bytes<8>(0);
  p.pool = r.pubkey(8);
  p.key_at_40 = r.pubkey(40);
  p.proposal_type = r.u8(72);
  p.status = r.u8(73);
  p.pad_74 = r.bytes<6>(74);
  p.value = r.u64(80);
  p.votes_for = r.u64(88);
  p.votes_against = r.u64(96);
  p.quorum_base = r.u64(104);
  p.word_112 = r.u64(112);
  p.word_120 = r.u64(120);
  p.word_128 = r.u64(128);
  p.description = r.bytes<64>(136);
  return p;
}

std::string_view gov_proposal_type_name(uint8_t proposal_type) {
  // Zero must be refused before the subtraction below, which would otherwise give index -1.
  if (proposal_type < 1 || proposal_type > kProposalTypeNames.size()) return "Unknown";
  return kProposalTypeNames[proposal_type - 1];
}

std::string_view gov_proposal_status_name(uint8_t status) {
  return status < kProposalStatusNames.size() ? kProposalStatusNames[status] : "Unknown";
}

std::string_view gov_proposal_description(const GovProposal& p) {
  // The view points into p, so p must outlive it; a description without a zero byte yields all 64
  // bytes.
  return fixed_field_text(p.description);
}

double gov_proposal_share_for_pct(const GovProposal& p) {
  const uint64_t sum = total_votes(p);
  // Avoids 0/0 when nobody has voted. With 600 for and 400 against, the result is 600 / 1000 * 100
  // = 60.
  if (sum == 0) return 0.0;
  return static_cast<double>(p.votes_for) / static_cast<double>(sum) * 100.0;
}

double gov_proposal_turnout_pct(const GovProposal& p) {
  if (p.quorum_base == 0) return 0.0;
  return static_cast<double>(total_votes(p)) / static_cast<double>(p.quorum_base) * 100.0;
}

}  // namespace vmr
