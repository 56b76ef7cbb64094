// The governance builders and addresses against the layout tables, with the worked propose
// example byte for byte.
#include "protocol/gov/instructions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr::testing {
namespace {

// A key outside the range of the account keys 1 to 7 used below, so a program id written into an
// account slot, or an account taken for the program, shows as a mismatch.
constexpr Pubkey kGovProgram = test_key(0xEE);

// One builder call and the record expected from it. `build` fills a record handed to it rather
// than returning one, which lets the loop choose what the record held beforehand.
struct GovCase {
  const char* name;
  std::function<void(Instruction&)> build;
  std::vector<ExpectedAccount> accounts;
  std::string data_hex;
};

// A record already full of other values: both counts at their maximum, signer and writable flags
// set, data bytes 0x5A. A builder that skips a count, a flag or a stretch of zero fill leaves
// these behind; in propose, for example, bytes 9 to 15 and 24 to 87 must read 00 and would read 5A
// if not cleared.
Instruction used_gov_record() {
  Instruction ix;
  ix.program_id = test_key(0x99);
  ix.account_count = kMaxInstructionAccounts;
  ix.data_len = kMaxInstructionData;
  ix.accounts.fill(AccountMeta::writable_signer(test_key(0x98)));
  ix.data.fill(0x5A);
  return ix;
}

// The expected bytes are written out by hand from the layout tables instead of being built from
// the tag and rent constants, so a change to a constant fails here too.
TEST(GovInstructions, MatchTheirLayouts) {
  const std::vector<ExpectedAccount> propose_accounts = {
      {test_key(1), "w"}, {test_key(2), "w"},  {test_key(3), "-"},
      {test_key(4), "-"}, {test_key(5), "sw"}, {kSystemProgramId, "-"}};
  const std::vector<ExpectedAccount> vote_accounts = {
      {test_key(1), "w"},  {test_key(2), "w"},     {test_key(3), "-"},
      {test_key(4), "-"},  {test_key(5), "w"},     {test_key(6), "w"},
      {test_key(7), "sw"}, {kTokenProgramId, "-"}, {kSystemProgramId, "-"}};
  // The seven keys are given in the struct's order, which is also the order of the first seven
  // expected accounts. Two accounts exchanged in the builder therefore put the wrong number in a
  // slot.
  const GovVoteAccounts vote{test_key(1), test_key(2), test_key(3), test_key(4),
                             test_key(5), test_key(6), test_key(7)};
  const GovCase cases[] = {
      {"propose: type 1, value 20, created 1,700,000,000, bump 255",
       [](Instruction& ix) {
         // 20 is 0x14 and 1,700,000,000 is 0x6553F100, hence "14" and "00F15365" with the low byte
         // first. The 128 zero digits are the 64 bytes from 24 to 87, and 8 + 1 + 7 + 8 + 64 + 8 +
         // 1 + 8 makes the 105 bytes of the layout.
         build_gov_propose_ix(ix, kGovProgram, test_key(1), test_key(2), test_key(3), test_key(4),
                              test_key(5), {1, 20, 1'700'000'000, 255});
       },
       propose_accounts,
       "00706F727076"
       "6F67"
       "01"
       "00000000000000"
       "1400000000000000" +
           std::string(128, '0') +
           "00F1536500000000"
           "FF"
           "00C8280000000000"},
      {"propose: a negative time and the largest value",
       [](Instruction& ix) {
         // The time is signed: -2 goes out in two's complement as FE followed by seven FF. The
         // full-width value shows that no upper bytes are lost.
         build_gov_propose_ix(ix, kGovProgram, test_key(1), test_key(2), test_key(3), test_key(4),
                              test_key(5), {5, UINT64_MAX, -2, 7});
       },
       propose_accounts,
       "00706F7270766F67"
       "05"
       "00000000000000"
       "FFFFFFFFFFFFFFFF" +
           std::string(128, '0') +
           "FEFFFFFFFFFFFFFF"
           "07"
           "00C8280000000000"},
      {"vote for: direction 1, bumps, weight and both rents",
       [&](Instruction& ix) {
         // The two bumps differ (FD and FC) because they are of the same type and sit apart in the
         // data, at bytes 9 and 26; exchanged, they would show. 123,456,789 is 0x075BCD15, written
         // 15 CD 5B 07.
         build_gov_vote_ix(ix, kGovProgram, vote, {true, 0xFD, 123456789, 0xFC});
       },
       vote_accounts,
       "006574"
       "6F76766F67"
       "01"
       "FD"
       "15CD5B0700000000"
       "80F0160000000000"
       "FC"
       "F01D1F0000000000"},
      {"vote against: direction 0",
       [&](Instruction& ix) {
         // A weight of zero is still built as eight zero bytes. The refusal of an empty balance
         // lies in gov_vote, ahead of the builder.
         build_gov_vote_ix(ix, kGovProgram, vote, {false, 1, 0, 2});
       },
       vote_accounts,
       "0065746F76766F67"
       "00"
       "01"
       "0000000000000000"
       "80F0160000000000"
       "02"
       "F01D1F0000000000"},
      {"execute: proposal, its pool, the executor signing",
       [](Instruction& ix) {
         // This tag has its zero byte at the high end, so in little-endian order the 00 comes
         // last, whereas the propose and vote tags start with it.
         build_gov_execute_ix(ix, kGovProgram, test_key(1), test_key(2), test_key(3));
       },
       {{test_key(1), "w"}, {test_key(2), "w"}, {test_key(3), "s"}},
       "6365786576"
       "6F6700"},
      {"cancel: proposal, the proposer signing",
       [](Instruction& ix) { build_gov_cancel_ix(ix, kGovProgram, test_key(1), test_key(2)); },
       {{test_key(1), "w"}, {test_key(2), "s"}},
       "6C636E63766F6700"},
  };
  for (const GovCase& c : cases) {
    SCOPED_TRACE(c.name);
    Instruction ix = used_gov_record();
    c.build(ix);
    EXPECT_TRUE(instruction_matches(ix, kGovProgram, c.accounts, c.data_hex));
  }
}

// 0 and 6 lie just outside the valid range and 255 is the largest value the type holds. The unary
// plus promotes the uint8_t to int, so a failure prints a number and not a character.
TEST(GovInstructions, TypeWords) {
  const std::pair<uint8_t, std::string_view> rows[] = {
      {0, "UNKNOWN"}, {1, "FEE_CHANGE"}, {2, "AMP_CHANGE"}, {3, "ADMIN_FEE"},
      {4, "PAUSE"},   {5, "AUTHORITY"},  {6, "UNKNOWN"},    {255, "UNKNOWN"}};
  for (const auto& [type, word] : rows) EXPECT_EQ(gov_proposal_type_word(type), word) << +type;
}

// The expected addresses come from seeds spelled out here, independently of the derive functions.
// Pool, proposal and voter are different keys, so a seed taken from the wrong one gives another
// address.
TEST(GovAddresses, SeedsAsTheRulesGiveThem) {
  const Pubkey pool = test_key(0x11), proposal = test_key(0x22), voter = test_key(0x33);
  // 1,700,000,000 as eight little-endian bytes.
  const uint8_t time[] = {0x00, 0xF1, 0x53, 0x65, 0, 0, 0, 0};
  const PdaSeed proposal_seeds[] = {PdaSeed::text("proposal"), PdaSeed::key(pool),
                                    PdaSeed::bytes(time)};
  auto p = derive_gov_proposal_pda(kGovProgram, pool, 1'700'000'000);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->address, find_program_address(proposal_seeds, kGovProgram)->address);
  EXPECT_EQ(p->bump, find_program_address(proposal_seeds, kGovProgram)->bump);
  // Within one second the same address; the next second another.
  EXPECT_EQ(derive_gov_proposal_pda(kGovProgram, pool, 1'700'000'000)->address, p->address);
  EXPECT_NE(derive_gov_proposal_pda(kGovProgram, pool, 1'700'000'001)->address, p->address);

  // Seed order matters: the proposal comes before the voter. The second check changes the voter
  // alone, which must be enough to give a separate record.
  const PdaSeed vote_seeds[] = {PdaSeed::text("vote"), PdaSeed::key(proposal), PdaSeed::key(voter)};
  EXPECT_EQ(derive_gov_vote_record_pda(kGovProgram, proposal, voter)->address,
            find_program_address(vote_seeds, kGovProgram)->address);
  EXPECT_NE(derive_gov_vote_record_pda(kGovProgram, proposal, test_key(0x34))->address,
            find_program_address(vote_seeds, kGovProgram)->address);

  const PdaSeed escrow_seeds[] = {PdaSeed::text("gov_escrow"), PdaSeed::key(pool)};
  EXPECT_EQ(derive_gov_escrow_pda(kGovProgram, pool)->address,
            find_program_address(escrow_seeds, kGovProgram)->address);
}

}  // namespace
}  // namespace vmr::testing
